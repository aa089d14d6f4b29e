import { Activity, RefreshCw } from "lucide-react";
import type { SyncStatus } from "../state/app-store";
import { clockText, type FigmaWatchFields } from "../state/figma-watch";
import { checkedAgoText, syncAgeText } from "../state/sync-age";
import { useApp, useWatch } from "./app-context";
import { Spinner } from "./spinner";

type PillWatch = Pick<FigmaWatchFields, "lastCheckedAt" | "retryAt" | "checking" | "syncing" | "thumbnailsRemaining"> & {
  changedFileIds: readonly string[];
};

/** What the status pill says, most pressing first, and whether work is under way. */
export function syncPillText(
  syncStatus: SyncStatus,
  lastSyncedAt: string | null,
  watch: PillWatch,
  online = true,
  now = Date.now(),
): { text: string; busy: boolean } {
  const changed = watch.changedFileIds.length;
  if (syncStatus === "indexing") return { text: "Indexing", busy: true };
  if (watch.syncing) return { text: `Syncing changed files ${watch.syncing.done + 1}/${watch.syncing.total}`, busy: true };
  if (syncStatus === "checking" || watch.checking) return { text: "Checking Figma for changes", busy: true };
  if (watch.thumbnailsRemaining > 0) return { text: `Saving thumbnails, ${watch.thumbnailsRemaining} left`, busy: true };
  if (syncStatus === "error") return { text: "Last sync failed", busy: false };
  if (changed > 0) return { text: `${changed} file${changed === 1 ? "" : "s"} changed in Figma`, busy: false };
  if (watch.retryAt !== null) {
    const at = clockText(watch.retryAt);
    return { text: online ? `Could not reach Figma — will try again at ${at}` : `Offline — will check Figma again at ${at}`, busy: false };
  }
  if (watch.lastCheckedAt !== null) return { text: checkedAgoText(watch.lastCheckedAt, now), busy: false };
  return { text: syncAgeText(lastSyncedAt, now), busy: false };
}

export function SyncIndicator() {
  const syncStatus = useApp((state) => state.syncStatus);
  const lastSyncedAt = useApp((state) => state.lastSyncedAt);
  const changedFileIds = useWatch((state) => state.changedFileIds);
  const lastCheckedAt = useWatch((state) => state.lastCheckedAt);
  const retryAt = useWatch((state) => state.retryAt);
  const checking = useWatch((state) => state.checking);
  const syncing = useWatch((state) => state.syncing);
  const thumbnailsRemaining = useWatch((state) => state.thumbnailsRemaining);
  const syncChangedFiles = useWatch((state) => state.syncChangedFiles);
  const online = typeof navigator === "undefined" || navigator.onLine !== false;
  const { text, busy } = syncPillText(
    syncStatus,
    lastSyncedAt,
    { changedFileIds, lastCheckedAt, retryAt, checking, syncing, thumbnailsRemaining },
    online,
  );
  return (
    <span className="sync-status">
      <span className={`sync-indicator${busy ? " sync-indicator--busy" : ""}`} role="status">
        {busy ? <Spinner size={14} /> : <Activity size={14} aria-hidden="true" />}
        {text}
      </span>
      {changedFileIds.length > 0 && !syncing ? (
        <button type="button" className="button button--small" onClick={() => void syncChangedFiles()}>
          <RefreshCw size={14} aria-hidden="true" />
          Sync changed files
        </button>
      ) : null}
    </span>
  );
}

/** The mark of a file changed in Figma since it was indexed. */
export function ChangedInFigma({ fileId }: { fileId: string }) {
  const changed = useWatch((state) => state.changedFileIds.includes(fileId));
  return changed ? <span className="changed-mark">Changed in Figma</span> : null;
}
