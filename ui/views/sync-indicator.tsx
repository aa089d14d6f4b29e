import { Activity } from "lucide-react";
import { syncAgeText } from "../state/sync-age";
import { useApp } from "./app-context";
import { Spinner } from "./spinner";

export function SyncIndicator() {
  const syncStatus = useApp((state) => state.syncStatus);
  const lastSyncedAt = useApp((state) => state.lastSyncedAt);
  const busy = syncStatus === "checking" || syncStatus === "indexing";
  return (
    <span className={`sync-indicator${busy ? " sync-indicator--busy" : ""}`}>
      {busy ? <Spinner size={14} /> : <Activity size={14} aria-hidden="true" />}
      {syncStatus === "checking"
        ? "Checking"
        : syncStatus === "indexing"
          ? "Indexing"
          : syncStatus === "error"
            ? "Last sync failed"
            : syncAgeText(lastSyncedAt)}
    </span>
  );
}
