import type { LibraryFrame } from "../library/library-records";
import type { SearchResult } from "./search-frames";

// The searched text of each frame, lower-cased once. Frames listed from the library database
// are frozen and handed out again on every keystroke until the next write, so what is derived
// from them (fields, and the last result built for each) is kept with them. Any other record
// is read afresh on every search: its caller may change it between searches.

export interface SearchFields {
  /** The frame these fields were read from. */
  frame: LibraryFrame;
  /** Name, page, file, text and tags, each lower-cased and trimmed, joined by one blank. */
  joined: string;
  /** Where each field ends within `joined`; the next one starts one blank later. */
  nameEnd: number;
  pageEnd: number;
  fileEnd: number;
  textEnd: number;
  /** Which characters each field holds (`charactersOf`): name, page, file, text, tags. */
  nameChars: number;
  pageChars: number;
  fileChars: number;
  textChars: number;
  tagsChars: number;
  /** The same for `joined`, blanks included. */
  joinedChars: number;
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

// A character set as 32 bits: one bit for each letter a–z, one for all digits, one for the blank,
// and four shared by every other character. A text can hold a piece only if its set holds the
// piece's set; for a single letter a–z, holding the bit is the same as holding the letter.
const DIGITS = 1 << 26;
const BLANK = 1 << 27;

/** The character set of a text, as above. */
export function charactersOf(text: string): number {
  let set = 0;
  for (let i = 0; i < text.length; i += 1) set |= characterBit(text.charCodeAt(i));
  return set;
}

/** Whether a text is a single letter a–z, whose character set answers exactly whether it occurs. */
export function isSingleLetter(text: string): boolean {
  if (text.length !== 1) return false;
  const code = text.charCodeAt(0);
  return code >= 97 && code <= 122;
}

function characterBit(code: number): number {
  if (code >= 97 && code <= 122) return 1 << (code - 97);
  if (code >= 48 && code <= 57) return DIGITS;
  if (code === 32) return BLANK;
  return 1 << (28 + (code & 3));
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
  const chars = parts.map(charactersOf);
  return {
    frame,
    joined: parts.join(" "),
    nameEnd,
    pageEnd,
    fileEnd,
    textEnd,
    nameChars: chars[0],
    pageChars: chars[1],
    fileChars: chars[2],
    textChars: chars[3],
    tagsChars: chars[4],
    joinedChars: chars[0] | chars[1] | chars[2] | chars[3] | chars[4] | BLANK,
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
