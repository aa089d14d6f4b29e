// The rows of one list of results (a search's, of one file, on one page tab) as the results view
// scrolls through them: the list's counts and the rows fetched so far, a block at a time. The
// view holds only the blocks it has been near lately; blocks far from the screen are let go.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { PageTally, SearchRequest, SearchWindow } from "../../model/search-results";
import type { SearchResult } from "../../model/search-results";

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

  /** The rows fetched so far, a block at a time, by block number. */
  blocks: ReadonlyMap<number, SearchResult[]>;
  /** The blocks asked for, fetched or still on their way. */
  asked: ReadonlySet<number>;
  /** The library's version the rows were fetched from: rows of another may have moved. */
  version: number | undefined;
  /** The block the list was last looked at near; the blocks farthest from it go first. */
  near: number;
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
  const reader = (held: ReadonlyMap<number, SearchResult[]>) => (index: number) =>
    held.get(Math.floor(index / ROW_BLOCK))?.[index % ROW_BLOCK];
  const store = createStore<ResultRowsState>()(() => ({
    ready: false,
    count: 0,
    total: 0,
    pages: [],
    rowAt: reader(new Map()),
    fetched: [],
    revision: 0,
    error: null,
    blocks: new Map(),
    asked: new Set(),
    version: undefined,
    near: 0,
  }));

  const take = (window: SearchWindow) => {
    const state = store.getState();
    let blocks = new Map(state.blocks);
    let asked = new Set(state.asked);
    if (state.version !== undefined && window.version !== state.version) {
      // The library changed under the list: what was fetched may have moved.
      asked = new Set([Math.floor(window.offset / ROW_BLOCK)]);
      blocks = new Map();
    }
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
      const far = [...blocks.keys()].sort((a, b) => Math.abs(b - state.near) - Math.abs(a - state.near));
      for (const block of far.slice(0, blocks.size - HELD_BLOCKS)) {
        blocks.delete(block);
        asked.delete(block);
      }
    }
    store.setState({
      ready: true,
      count: window.shown,
      total: window.total,
      pages: window.pages,
      rowAt: reader(blocks),
      fetched: [...blocks.keys()].map((number) => [number * ROW_BLOCK, (number + 1) * ROW_BLOCK] as const),
      revision: state.revision + 1,
      error: null,
      blocks,
      asked,
      version: window.version,
    });
  };

  const fetchBlock = (block: number) => {
    if (store.getState().asked.has(block)) return;
    store.setState({ asked: new Set([...store.getState().asked, block]) });
    search({ ...list, offset: block * ROW_BLOCK, limit: ROW_BLOCK }).then(take, (error: unknown) => {
      const asked = new Set(store.getState().asked);
      asked.delete(block);
      store.setState({ asked, error: error instanceof Error ? error.message : String(error) });
    });
  };

  if (first && first.offset === 0 && first.rows.length >= Math.min(first.shown, ROW_BLOCK)) {
    store.setState({ asked: new Set([0]) });
    take(first);
  } else {
    fetchBlock(0);
  }

  return Object.assign(store, {
    ensure(from: number, end: number) {
      const { count, ready } = store.getState();
      if (!ready) return;
      const last = Math.min(end, count) - 1;
      const near = Math.floor(Math.max(0, from) / ROW_BLOCK);
      if (near !== store.getState().near) store.setState({ near });
      for (let block = Math.floor(Math.max(0, from) / ROW_BLOCK); block * ROW_BLOCK <= last; block += 1) fetchBlock(block);
    },
  });
}
