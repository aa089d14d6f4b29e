// How long ago the library was last synced, as the sync indicator shows it.

export function syncAgeText(lastSyncedAt: string | null | undefined, now: number = Date.now()): string {
  if (!lastSyncedAt) return "Not synced yet";
  const then = Date.parse(lastSyncedAt);
  if (Number.isNaN(then)) return "Not synced yet";
  const seconds = Math.max(1, Math.round((now - then) / 1000));
  if (seconds < 60) return "Synced just now";
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `Synced ${minutes}m ago`;
  return `Synced ${Math.round(minutes / 60)}h ago`;
}
