// The search slice: a query typed in, its first results on screen, and the search recorded.

import type { SearchWindow } from "../model/search-results";
import { FIRST_RESULTS } from "./app-state";
import { afterNextPaint, measured } from "../shared/after-paint";
import type { Slice } from "./store-context";

export const searchSlice: Slice<"setQuery" | "searchRows"> = (set, get, ctx) => {
  const { repository } = ctx;
  return {
    async setQuery(text) {
      const search = get().latestSearch + 1;
      set({ latestSearch: search });
      let results: SearchWindow;
      try {
        results = await measured("search", () =>
          repository.searchLibrary({ query: text, fileId: null, pageName: null, offset: 0, limit: FIRST_RESULTS }),
        );
      } catch (error) {
        // A newer search took this one's place, or the library failed: the newer one shows.
        if (search === get().latestSearch) ctx.log.error("Tessary could not search the library", error);
        return;
      }
      if (search === get().latestSearch) {
        set(text !== "" ? { query: text, results, activeView: "search" } : { query: text, results });
      }
      // The search is recorded once its results are on screen: the record is history, not
      // part of the answer.
      await afterNextPaint();
      try {
        await measured("record-search", () => repository.recordSearchEvent(text, results.total));
      } catch (error) {
        ctx.log.error("Tessary could not record a search", error);
      }
    },

    searchRows(request) {
      return repository.searchLibrary(request);
    },
  };
};
