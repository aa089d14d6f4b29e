// How long ago the library was last synced, as the sync indicator shows it.

/** "Checked just now", "Checked 3 min ago", "Checked 2 h ago": when Figma was last asked for changes. */
export function checkedAgoText(checkedAt: number, now: number = Date.now()): string {
  const minutes = Math.floor((now - checkedAt) / 60_000);
  if (minutes < 1) return "Checked just now";
  if (minutes < 60) return `Checked ${minutes} min ago`;
  return `Checked ${Math.floor(minutes / 60)} h ago`;
}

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
