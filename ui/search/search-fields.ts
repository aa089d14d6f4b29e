import type { LibraryFrame } from "../library/library-records";
import type { SearchResult } from "./search-frames";

// The searched text of each frame, lower-cased once. Frames listed from the library database
// are frozen and handed out again on every keystroke until the next write, so what is derived
// from them (fields, and the last result built for each) is kept with them. Any other record
// is read afresh on every search: its caller may change it between searches.

export interface SearchFields {
  /** Name, page, file, text and tags, each lower-cased and trimmed, joined by one blank. */
  joined: string;
  /** Where each field ends within `joined`; the next one starts one blank later. */
  nameEnd: number;
  pageEnd: number;
  fileEnd: number;
  textEnd: number;
  /** `updatedAt` in milliseconds / 10^13, at least 0; 0 when unreadable. */
  recency: number;
  /** The last result built for a frozen frame, reused while its relevance and labels stay. */
  keptResult: SearchResult | undefined;
  keptRelevance: number;
  keptMask: number;
}

const byFrame = new WeakMap<LibraryFrame, SearchFields>();
let lastFrames: LibraryFrame[] = [];
let lastFields: SearchFields[] = [];

export function normalizeText(text: string): string {
  return text.toLowerCase().trim();
}

/** The fields of every frame, in the order given. */
export function searchFieldsOf(frames: readonly LibraryFrame[]): SearchFields[] {
  if (sameFrames(frames, lastFrames)) return lastFields;
  let allKept = frames.length > 0;
  const fields = frames.map((frame) => {
    const keep = Object.isFrozen(frame) && Object.isFrozen(frame.tags);
    if (!keep) {
      allKept = false;
      return fieldsOf(frame);
    }
    let known = byFrame.get(frame);
    if (!known) byFrame.set(frame, (known = fieldsOf(frame)));
    return known;
  });
  if (allKept) {
    lastFrames = frames.slice();
    lastFields = fields;
  }
  return fields;
}

export function recencyBonus(updatedAt: string | undefined): number {
  const milliseconds = updatedAt ? Date.parse(updatedAt) : NaN;
  return Number.isNaN(milliseconds) ? 0 : Math.max(0, milliseconds / 1e13);
}

function fieldsOf(frame: LibraryFrame): SearchFields {
  const parts = [
    frame.name ?? "",
    frame.pageName ?? "",
    frame.fileName ?? "",
    frame.searchText ?? "",
    Array.isArray(frame.tags) ? frame.tags.join(" ") : "",
  ].map(normalizeText);
  const nameEnd = parts[0].length;
  const pageEnd = nameEnd + 1 + parts[1].length;
  const fileEnd = pageEnd + 1 + parts[2].length;
  const textEnd = fileEnd + 1 + parts[3].length;
  return {
    joined: parts.join(" "),
    nameEnd,
    pageEnd,
    fileEnd,
    textEnd,
    recency: recencyBonus(frame.updatedAt),
    keptResult: undefined,
    keptRelevance: 0,
    keptMask: 0,
  };
}

function sameFrames(frames: readonly LibraryFrame[], known: readonly LibraryFrame[]): boolean {
  if (frames.length !== known.length || frames.length === 0) return false;
  for (let i = 0; i < frames.length; i += 1) if (frames[i] !== known[i]) return false;
  return true;
}
