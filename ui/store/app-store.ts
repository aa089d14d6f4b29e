// The application's store: the state of app-state.ts, carried out by its slices (library,
// search, bridge, session), with the timers and the watch on Figma that run beside them.

import { createStore, type StoreApi } from "zustand/vanilla";
import { invoke } from "../native/invoke";
import { isDesktopShell } from "../native/shell";
import { recordSyncJob } from "../library/library-store";
import { onSignInExpired } from "../figma/sign-in-expiry";
import { initialAppState, type AppState } from "./app-state";
import { measured } from "../shared/after-paint";
import { bridgeSlice } from "./bridge-slice";
import { createFigmaWatch, type FigmaWatchOptions, type FigmaWatchStore } from "../features/watch/figma-watch";
import { librarySlice } from "./library-slice";
import { createPluginsStore, type InvokeCommand, type PluginsStore } from "../features/plugins/plugins-store";
import { searchSlice } from "./search-slice";
import { sessionSlice } from "./session-slice";
import type { StoreContext } from "./store-context";

export {
  FIRST_RESULTS,
  initialAppState,
  type ActiveView,
  type AppActions,
  type AppState,
  type AppStateFields,
  type ImportOptions,
  type SyncStatus,
} from "./app-state";

export const BRIDGE_POLL_MS = 2_000;

/** A page sync asked for while a delete or a clear of the library is under way. */
export const PAGE_SYNC_WAITS_MESSAGE = "The library is being changed. Sync the page again once that is done.";

export interface AppStore extends StoreApi<AppState> {
  /** What changed in Figma, and the thumbnails still being fetched. */
  watch: FigmaWatchStore;
  /** The Figma plugins paired with the app, and a pairing waiting for the designer. */
  plugins: PluginsStore;
  /** Stops the background timers; the page never does, tests do. */
  stopTimers(): void;
  /**
   * How many sign-outs there have been. Work that ends by signing someone in (a connection
   * check) compares it with the count when it began, so a sign-out meanwhile is not undone.
   */
  signOuts(): number;
  /**
   * Runs a page sync. A page sync ends by saving its file, which would bring back a file or
   * page deleted, or a library cleared, while it ran: those wait until no page sync runs, and
   * a page sync asked for meanwhile fails with PAGE_SYNC_WAITS_MESSAGE.
   */
  runPageSync<T>(sync: () => Promise<T>): Promise<T>;
}

export interface AppStoreOptions {
  /** Where failures of background work are reported. */
  console?: Pick<Console, "error">;
  now?: () => number;
  /** How the watch on Figma reads and syncs (tests give their own). */
  watch?: Omit<FigmaWatchOptions, "now" | "log">;
  /** How the plugins are asked about: the app's commands; none outside the app (no pairing). */
  pluginCommands?: InvokeCommand;
}

export function createAppStore(options: AppStoreOptions = {}): AppStore {
  const now = options.now ?? Date.now;
  const pluginCommands = options.pluginCommands ?? (isDesktopShell() ? invoke : undefined);
  const plugins = createPluginsStore({ invoke: pluginCommands, log: options.console ?? console });
  const intervals: ReturnType<typeof setInterval>[] = [];
  const pageSyncs = new Set<Promise<unknown>>();
  let removals = 0; // deletes and clears under way
  let timersStarted = false;
  let watch: FigmaWatchStore | undefined;

  const ctx: StoreContext = {
    log: options.console ?? console,
    isoNow: () => new Date(now()).toISOString(),
    latestLoad: 0,
    latestSearch: 0,
    libraryShown: false,
    writes: 0,
    signOuts: 0,
    async recordSync(status) {
      try {
        await measured("record-sync-job", () => recordSyncJob(status, status === "synced" ? 100 : 0));
      } catch (error) {
        ctx.log.error("Tessary could not record a sync job", error);
      }
    },
    startTimers() {
      if (timersStarted) return;
      timersStarted = true;
      intervals.push(
        setInterval(() => {
          store.getState().pollDesktopBridge().catch((error) => ctx.log.error("Tessary could not import bridge payloads", error));
        }, BRIDGE_POLL_MS),
      );
      watch?.getState().start();
      plugins.getState().start();
    },
    async withoutPageSyncs(change) {
      removals += 1;
      try {
        while (pageSyncs.size > 0) await Promise.allSettled([...pageSyncs]);
        await change();
      } finally {
        removals -= 1;
      }
    },
  };
  const store: StoreApi<AppState> = createStore<AppState>()((set, get) => ({
    ...initialAppState(),
    ...librarySlice(set, get, ctx),
    ...searchSlice(set, get, ctx),
    ...bridgeSlice(set, get, ctx),
    ...sessionSlice(set, get, ctx),
  }));

  const stopExpiryWatch = onSignInExpired(() => store.setState({ signInExpired: true }));

  const appStore: AppStore = Object.assign(store, {
    watch: undefined as unknown as FigmaWatchStore,
    plugins,
    signOuts: () => ctx.signOuts,
    runPageSync<T>(sync: () => Promise<T>): Promise<T> {
      if (removals > 0) return Promise.reject(new Error(PAGE_SYNC_WAITS_MESSAGE));
      const running = sync();
      pageSyncs.add(running);
      const forget = () => pageSyncs.delete(running);
      running.then(forget, forget);
      return running;
    },
    stopTimers() {
      stopExpiryWatch();
      for (const interval of intervals.splice(0)) clearInterval(interval);
      watch?.getState().stop();
      plugins.getState().stop();
    },
  });
  watch = createFigmaWatch(appStore, { now, log: ctx.log, ...options.watch });
  appStore.watch = watch;
  return appStore;
}
