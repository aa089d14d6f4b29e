// The application's store: the state of app-state.ts, carried out by its slices (library,
// search, sample, bridge, session, view, page sync), over the library repository it is made with.

import { createStore, type StoreApi } from "zustand/vanilla";
import { onSignInExpired } from "../figma/sign-in-expiry";
import type { LibraryRepository } from "../library/library-repository";
import { openExternal } from "../native/open-external";
import { measured } from "../shared/after-paint";
import { initialAppState, type AppState } from "./app-state";
import { bridgeSlice } from "./bridge-slice";
import { librarySlice } from "./library-slice";
import { pageSyncSlice } from "./page-sync-slice";
import { sampleSlice } from "./sample-slice";
import { searchSlice } from "./search-slice";
import { sessionSlice } from "./session-slice";
import type { StoreContext } from "./store-context";
import { viewSlice } from "./view-slice";

export const BRIDGE_POLL_MS = 2_000;

export interface AppStore extends StoreApi<AppState> {
  /** Stops the background timers; the page never does, tests do. */
  stopTimers(): void;
}

export interface AppStoreOptions {
  /** The library: the native one or the browser fallback store, chosen once at start-up. */
  repository: LibraryRepository;
  /** Where failures of background work are reported. */
  console?: Pick<Console, "error">;
  now?: () => number;
  /** How links leave the app for the designer's browser (tests give their own). */
  openExternal?: (url: string) => Promise<void>;
  /** Starts the work that runs beside the store once the library has been read (the watch on Figma, the pairing poll). */
  startBeside?: () => void;
}

export function createAppStore(options: AppStoreOptions): AppStore {
  const now = options.now ?? Date.now;
  const log = options.console ?? console;
  const { repository } = options;

  const store: StoreApi<AppState> = createStore<AppState>()((set, get) => {
    const { withoutPageSyncs, ...pageSyncs } = pageSyncSlice(set, get);
    const ctx: StoreContext = {
      repository,
      log,
      isoNow: () => new Date(now()).toISOString(),
      openExternal: options.openExternal ?? openExternal,
      async recordSync(status) {
        try {
          await measured("record-sync-job", () => repository.recordSyncJob(status, status === "synced" ? 100 : 0));
        } catch (error) {
          log.error("Tessary could not record a sync job", error);
        }
      },
      startTimers() {
        if (get().timersStarted) return;
        const bridgePoll = setInterval(() => {
          get().pollDesktopBridge().catch((error) => log.error("Tessary could not import bridge payloads", error));
        }, BRIDGE_POLL_MS);
        set({ timersStarted: true, bridgePoll });
        options.startBeside?.();
      },
      withoutPageSyncs,
    };
    return {
      ...initialAppState(!repository.keepsThumbnails),
      ...pageSyncs,
      ...librarySlice(set, get, ctx),
      ...searchSlice(set, get, ctx),
      ...sampleSlice(set, get, ctx),
      ...bridgeSlice(set, get, ctx),
      ...sessionSlice(set, get, ctx),
      ...viewSlice(set, get, ctx),
    };
  });

  const stopExpiryWatch = onSignInExpired(() => store.setState({ signInExpired: true }));

  return Object.assign(store, {
    stopTimers() {
      stopExpiryWatch();
      const { bridgePoll } = store.getState();
      if (bridgePoll !== null) clearInterval(bridgePoll);
      store.setState({ bridgePoll: null });
    },
  });
}
