// The rows of one list of results (a search's, of one file, on one page tab) as the results view
// scrolls through them: the list's counts and the rows fetched so far, a block at a time. The
// view never holds more than the blocks it has been near.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { PageTally, SearchRequest, SearchWindow } from "../library/library-repository";
import type { SearchResult } from "../search/search-frames";

/** Rows fetched at once: a multiple of every column count the grid uses, so blocks are whole rows. */
export const ROW_BLOCK = 60;

export interface ResultRowsState {
  /** Until the first block has come, the counts below are not known. */
  ready: boolean;
  /** Results in the list (after the page tab). */
  count: number;
  /** Results of the search (of the open file), before the page tab. */
  total: number;
  pages: PageTally[];
  /** Fetched rows by place; a hole is a row not fetched yet. */
  rows: (SearchResult | undefined)[];
  /** Changes whenever rows arrive. */
  revision: number;
  error: string | null;
}

export interface ResultRows extends StoreApi<ResultRowsState> {
  /** Asks for the rows from `first` up to (not including) `end`, a block at a time. */
  ensure(first: number, end: number): void;
}

export type Search = (request: SearchRequest) => Promise<SearchWindow>;

export function createResultRows(
  list: Pick<SearchRequest, "query" | "fileId" | "pageName">,
  search: Search,
  first?: SearchWindow,
): ResultRows {
  const asked = new Set<number>();
  const store = createStore<ResultRowsState>()(() => ({
    ready: false,
    count: 0,
    total: 0,
    pages: [],
    rows: [],
    revision: 0,
    error: null,
  }));
  let version: number | undefined;

  const take = (window: SearchWindow) => {
    if (version !== undefined && window.version !== version) {
      // The library changed under the list: what was fetched may have moved.
      asked.clear();
      asked.add(Math.floor(window.offset / ROW_BLOCK));
      store.setState({ rows: [] });
    }
    version = window.version;
    const rows = store.getState().rows.slice();
    rows.length = window.shown;
    window.rows.forEach((row, i) => (rows[window.offset + i] = row));
    store.setState((state) => ({
      ready: true,
      count: window.shown,
      total: window.total,
      pages: window.pages,
      rows,
      revision: state.revision + 1,
      error: null,
    }));
  };

  const fetchBlock = (block: number) => {
    if (asked.has(block)) return;
    asked.add(block);
    search({ ...list, offset: block * ROW_BLOCK, limit: ROW_BLOCK }).then(take, (error: unknown) => {
      asked.delete(block);
      store.setState({ error: error instanceof Error ? error.message : String(error) });
    });
  };

  if (first && first.offset === 0 && first.rows.length >= Math.min(first.shown, ROW_BLOCK)) {
    asked.add(0);
    take(first);
  } else {
    fetchBlock(0);
  }

  return Object.assign(store, {
    ensure(from: number, end: number) {
      const { count, ready } = store.getState();
      if (!ready) return;
      const last = Math.min(end, count) - 1;
      for (let block = Math.floor(Math.max(0, from) / ROW_BLOCK); block * ROW_BLOCK <= last; block += 1) fetchBlock(block);
    },
  });
}
