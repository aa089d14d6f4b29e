// A search as the views see it: one result (a frame with its score and what matched), and a
// window of a search's results, which the library answers and the views scroll through.

import type { LibraryFrame } from "./library-records";

export type MatchedField = "exact frame" | "frame" | "page" | "file" | "text" | "tag" | "recent";

export interface SearchResult extends LibraryFrame {
  score: number;
  matchedFields: MatchedField[];
}

/** A window of a search's results: the results of `query`, of one file when `fileId` is given. */
export interface SearchRequest {
  query: string;
  fileId: string | null;
  /** Only the results on pages of this name (a page tab), when given. */
  pageName: string | null;
  offset: number;
  limit: number;
}

export interface PageTally {
  name: string;
  count: number;
}

export interface SearchWindow {
  query: string;
  /** How many results the search has (of the file, when one was asked for). */
  total: number;
  /** The page names of those results in order of first appearance, with their counts. */
  pages: PageTally[];
  /** How many of them are on the page asked for (all of them when none was). */
  shown: number;
  offset: number;
  rows: SearchResult[];
  /** Changes whenever the library does: rows of another version may have moved. */
  version: number;
}

export function emptySearchWindow(query = ""): SearchWindow {
  return { query, total: 0, pages: [], shown: 0, offset: 0, rows: [], version: 0 };
}
