import { Activity, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import type { SyncStatus } from "../../store/app-state";
import { clockText, type FigmaWatchFields } from "./figma-watch";
import { checkedAgoText, syncAgeText } from "./sync-age";
import { useApp } from "../../components/app-context";
import { useWatch } from "./watch-context";
import { Spinner } from "../../components/spinner";
import { useMeaning } from "../meaning/meaning-context";
import { understandingText } from "../meaning/meaning-store";
import { countText } from "../../shared/count-text";

type PillWatch = Pick<FigmaWatchFields, "lastCheckedAt" | "retryAt" | "checking" | "syncing" | "thumbnailsRemaining"> &
  Partial<Pick<FigmaWatchFields, "nextCheckAt" | "syncFailure">> & {
    changedFileIds: readonly string[];
  };


/** What the status pill says, most pressing first, and whether work is under way. */
export function syncPillText(
  syncStatus: SyncStatus,
  lastSyncedAt: string | null,
  watch: PillWatch,
  online = true,
  now = Date.now(),
  understanding: string | null = null,
): { text: string; busy: boolean } {
  const changed = watch.changedFileIds.length;
  if (syncStatus === "indexing") return { text: "Indexing", busy: true };
  if (watch.syncing) return { text: `Syncing changed files ${watch.syncing.done + 1}/${watch.syncing.total}`, busy: true };
  if (syncStatus === "checking" || watch.checking) return { text: "Checking Figma for changes", busy: true };
  if (watch.thumbnailsRemaining > 0) return { text: `Saving thumbnails, ${watch.thumbnailsRemaining} left`, busy: true };
  if (understanding !== null) return { text: understanding, busy: true };
  if (syncStatus === "error") return { text: "Last sync failed", busy: false };
  if (changed > 0 && watch.syncFailure) return { text: `Could not sync ${countText(changed, "changed file")}`, busy: false };
  if (changed > 0) return { text: `${countText(changed, "file")} changed in Figma`, busy: false };
  if (!online) {
    const next = watch.retryAt ?? watch.nextCheckAt ?? null;
    return { text: next === null ? "Offline" : `Offline — will check Figma again at ${clockText(next)}`, busy: false };
  }
  if (watch.retryAt !== null) return { text: `Could not reach Figma — will try again at ${clockText(watch.retryAt)}`, busy: false };
  if (watch.lastCheckedAt !== null) return { text: checkedAgoText(watch.lastCheckedAt, now), busy: false };
  return { text: syncAgeText(lastSyncedAt, now), busy: false };
}

/** Renders again every `every` milliseconds, so texts such as "Checked 3 min ago" move on. */
function useTick(every: number): void {
  const [, setTicks] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTicks((ticks) => ticks + 1), every);
    return () => clearInterval(timer);
  }, [every]);
}

/** Whether the browser thinks it is online, following its online and offline events. */
function useOnline(): boolean {
  const read = () => typeof navigator === "undefined" || navigator.onLine !== false;
  const [online, setOnline] = useState(read);
  useEffect(() => {
    const update = () => setOnline(read());
    window.addEventListener("online", update);
    window.addEventListener("offline", update);
    return () => {
      window.removeEventListener("online", update);
      window.removeEventListener("offline", update);
    };
  }, []);
  return online;
}

export function SyncIndicator() {
  const syncStatus = useApp((state) => state.syncStatus);
  const lastSyncedAt = useApp((state) => state.lastSyncedAt);
  const changedFileIds = useWatch((state) => state.changedFileIds);
  const lastCheckedAt = useWatch((state) => state.lastCheckedAt);
  const retryAt = useWatch((state) => state.retryAt);
  const nextCheckAt = useWatch((state) => state.nextCheckAt);
  const syncFailure = useWatch((state) => state.syncFailure);
  const checking = useWatch((state) => state.checking);
  const syncing = useWatch((state) => state.syncing);
  const thumbnailsRemaining = useWatch((state) => state.thumbnailsRemaining);
  const syncChangedFiles = useWatch((state) => state.syncChangedFiles);
  const online = useOnline();
  const understanding = useMeaning((state) => understandingText(state.status));
  useTick(30_000);
  const { text, busy } = syncPillText(
    syncStatus,
    lastSyncedAt,
    { changedFileIds, lastCheckedAt, retryAt, nextCheckAt, checking, syncing, syncFailure, thumbnailsRemaining },
    online,
    Date.now(),
    understanding,
  );
  return (
    <span className="sync-status">
      <span
        className={`sync-indicator${busy ? " sync-indicator--busy" : ""}`}
        role="status"
        title={changedFileIds.length > 0 && syncFailure ? syncFailure : undefined}
      >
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
