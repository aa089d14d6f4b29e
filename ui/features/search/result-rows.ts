// The rows of one list of results (a search's, of one file, on one page tab) as the results view
// scrolls through them: the list's counts and the rows fetched so far, a block at a time. The
// view holds only the blocks it has been near lately; blocks far from the screen are let go.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { PageTally, SearchRequest, SearchWindow } from "../../library/library-repository";
import type { SearchResult } from "../../library/search-frames";

/** Rows fetched at once: a multiple of every column count the grid uses, so blocks are whole rows. */
export const ROW_BLOCK = 60;
/** Blocks held at most; past that, those farthest from the rows last asked for are let go. */
export const HELD_BLOCKS = 50;

export interface ResultRowsState {
  /** Until the first block has come, the counts below are not known. */
  ready: boolean;
  /** Results in the list (after the page tab). */
  count: number;
  /** Results of the search (of the open file), before the page tab. */
  total: number;
  pages: PageTally[];
  /** The row at a place, once fetched. A new function whenever rows arrive or go. */
  rowAt: (index: number) => SearchResult | undefined;
  /** The places rowAt may know, as ranges (from, up to). */
  fetched: (readonly [number, number])[];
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
  let blocks = new Map<number, SearchResult[]>();
  const reader = (held: Map<number, SearchResult[]>) => (index: number) =>
    held.get(Math.floor(index / ROW_BLOCK))?.[index % ROW_BLOCK];
  const store = createStore<ResultRowsState>()(() => ({
    ready: false,
    count: 0,
    total: 0,
    pages: [],
    rowAt: reader(blocks),
    fetched: [],
    revision: 0,
    error: null,
  }));
  let version: number | undefined;
  let near = 0;

  const take = (window: SearchWindow) => {
    if (version !== undefined && window.version !== version) {
      // The library changed under the list: what was fetched may have moved.
      asked.clear();
      asked.add(Math.floor(window.offset / ROW_BLOCK));
      blocks = new Map();
    }
    version = window.version;
    blocks = new Map(blocks);
    const placed = new Map<number, SearchResult[]>();
    window.rows.forEach((row, i) => {
      const at = window.offset + i;
      const number = Math.floor(at / ROW_BLOCK);
      let block = placed.get(number);
      if (!block) placed.set(number, (block = (blocks.get(number) ?? []).slice()));
      block[at % ROW_BLOCK] = row;
    });
    for (const [number, block] of placed) blocks.set(number, block);
    // The blocks farthest from where the list was last looked at go first.
    if (blocks.size > HELD_BLOCKS) {
      const far = [...blocks.keys()].sort((a, b) => Math.abs(b - near) - Math.abs(a - near));
      for (const block of far.slice(0, blocks.size - HELD_BLOCKS)) {
        blocks.delete(block);
        asked.delete(block);
      }
    }
    store.setState((state) => ({
      ready: true,
      count: window.shown,
      total: window.total,
      pages: window.pages,
      rowAt: reader(blocks),
      fetched: [...blocks.keys()].map((number) => [number * ROW_BLOCK, (number + 1) * ROW_BLOCK] as const),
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
      near = Math.floor(Math.max(0, from) / ROW_BLOCK);
      for (let block = Math.floor(Math.max(0, from) / ROW_BLOCK); block * ROW_BLOCK <= last; block += 1) fetchBlock(block);
    },
  });
}
