// The page sync slice: syncing one page of a file in the library, kept apart from removals. A
// page sync ends by saving its file, which would bring back a file or page deleted, or a library
// cleared, while it ran: removals wait until no page sync runs, and a page sync asked for while
// one waits fails with PAGE_SYNC_WAITS_MESSAGE.

import { syncLibraryPage, syncLibraryPages, type PageSyncDeps } from "../indexing/page-sync";
import type { LibraryFile, LibraryPage } from "../model/library-records";
import type { GetState, SetState } from "./store-context";

/** A page sync asked for while a delete or a clear of the library is under way. */
export const PAGE_SYNC_WAITS_MESSAGE = "The library is being changed. Sync the page again once that is done.";

export function pageSyncSlice(set: SetState, get: GetState) {
  const deps = (report: (message: string) => void): PageSyncDeps => ({
    loginState: () => get().loginState,
    importApiPayload: (payload, options) => get().importApiPayload(payload, options),
    knownThumbnails: (payload, keptCover) => get().knownThumbnails(payload, keptCover),
    report,
  });
  return {
    runPageSync<T>(sync: () => Promise<T>): Promise<T> {
      if (get().removals > 0) return Promise.reject(new Error(PAGE_SYNC_WAITS_MESSAGE));
      const running = sync();
      set({ pageSyncs: new Set([...get().pageSyncs, running]) });
      const forget = () => set({ pageSyncs: new Set([...get().pageSyncs].filter((other) => other !== running)) });
      running.then(forget, forget);
      return running;
    },

    syncPage(file: LibraryFile, page: LibraryPage, report: (message: string) => void): Promise<string> {
      return syncLibraryPage(file, page, get().pages, deps(report));
    },

    async syncPages(file: LibraryFile, pages: readonly LibraryPage[], report: (message: string) => void): Promise<void> {
      await syncLibraryPages(file, pages, get().pages, deps(report));
    },

    /** Runs a delete or a clear once no page sync is running; none starts until it is done. */
    async withoutPageSyncs(change: () => Promise<void>): Promise<void> {
      set({ removals: get().removals + 1 });
      try {
        while (get().pageSyncs.size > 0) await Promise.allSettled([...get().pageSyncs]);
        await change();
      } finally {
        set({ removals: get().removals - 1 });
      }
    },
  };
}
