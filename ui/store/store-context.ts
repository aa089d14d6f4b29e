import type { StoreApi } from "zustand/vanilla";
import type { AppActions, AppState } from "./app-state";

export type SetState = StoreApi<AppState>["setState"];
export type GetState = StoreApi<AppState>["getState"];

/** What the store's slices share: the counters that keep late answers off screen, and helpers. */
export interface StoreContext {
  log: Pick<Console, "error">;
  isoNow(): string;
  /** The newest reload of the library: only it may put the library on screen. */
  latestLoad: number;
  /** The newest search: only it may show its results. */
  latestSearch: number;
  /** The library has been on screen once (at start-up it shows before the first search ends). */
  libraryShown: boolean;
  /** Imports under way; writing goes on until the last has saved. */
  writes: number;
  signOuts: number;
  /** Writes a sync job for an import that really happened, and for nothing else. */
  recordSync(status: "synced" | "error"): Promise<void>;
  /** Starts the bridge poll and the watch on Figma, once. */
  startTimers(): void;
  /** Runs a delete or a clear once no page sync is running; none starts until it is done. */
  withoutPageSyncs(change: () => Promise<void>): Promise<void>;
}

/** One slice of the store: some of its actions, over the shared state and context. */
export type Slice<K extends keyof AppActions> = (set: SetState, get: GetState, ctx: StoreContext) => Pick<AppActions, K>;
