// The search slice: a query typed in, its first results on screen, and the search recorded.

import type { SearchWindow } from "../library/library-repository";
import { recordSearchEvent, searchLibrary } from "../library/library-store";
import { FIRST_RESULTS } from "./app-state";
import { afterNextPaint, measured } from "../shared/after-paint";
import type { Slice } from "./store-context";

export const searchSlice: Slice<"setQuery"> = (set, _get, ctx) => {
  return {
    async setQuery(text) {
      const search = ++ctx.latestSearch;
      let results: SearchWindow;
      try {
        results = await measured("search", () =>
          searchLibrary({ query: text, fileId: null, pageName: null, offset: 0, limit: FIRST_RESULTS }),
        );
      } catch (error) {
        // A newer search took this one's place, or the library failed: the newer one shows.
        if (search === ctx.latestSearch) ctx.log.error("Tessary could not search the library", error);
        return;
      }
      if (search === ctx.latestSearch) {
        set(text !== "" ? { query: text, results, activeView: "search" } : { query: text, results });
      }
      // The search is recorded once its results are on screen: the record is history, not
      // part of the answer.
      await afterNextPaint();
      try {
        await measured("record-search", () => recordSearchEvent(text, results.total));
      } catch (error) {
        ctx.log.error("Tessary could not record a search", error);
      }
    },
  };
};
