import type { StoreApi } from "zustand/vanilla";
import type { LibraryRepository } from "../library/library-repository";
import type { AppActions, AppState } from "./app-state";

export type SetState = StoreApi<AppState>["setState"];
export type GetState = StoreApi<AppState>["getState"];

/** What the store's slices share: the library it was made with, and helpers. */
export interface StoreContext {
  repository: LibraryRepository;
  log: Pick<Console, "error">;
  isoNow(): string;
  openExternal(url: string): Promise<void>;
  /** Writes a sync job for an import that really happened, and for nothing else. */
  recordSync(status: "synced" | "error"): Promise<void>;
  /** Starts the bridge poll and the background work beside the store, once. */
  startTimers(): void;
  /** Runs a delete or a clear once no page sync is running; none starts until it is done. */
  withoutPageSyncs(change: () => Promise<void>): Promise<void>;
}

/** One slice of the store: some of its actions, over the shared state and context. */
export type Slice<K extends keyof AppActions> = (set: SetState, get: GetState, ctx: StoreContext) => Pick<AppActions, K>;
