import type { LibraryFrame } from "../library/library-records";
import type { SearchResult } from "./search-frames";

// The searched fields of each frame, lower-cased once; page and file names, which many frames
// share, once per distinct name. Frames listed from the library database
// are frozen and handed out again on every keystroke until the next write, so what is derived
// from them (fields, and the last result built for each) is kept with them. Any other record
// is read afresh on every search: its caller may change it between searches.
//
// A listing's first search is the empty query, which reads no field: at start-up it puts the
// whole library on screen. Lower-casing every field of a big library takes most of a second,
// so a table's fields are read on demand by the first search that needs them, and meanwhile
// in slices between other work, so that they are mostly read before the first keystroke.

export interface SearchFields {
  /** The frame these fields were read from. */
  frame: LibraryFrame;
  /** Whether the frame and its tags are frozen, so what is derived from them can be kept. */
  frozen: boolean;
  /** Whether the fields below have been read from the frame yet (empty until then). */
  read: boolean;
  /**
   * The searched fields of the frame's own, each lower-cased and trimmed; `tags` is the tags
   * joined by one blank. Page and file names are shared by many frames and kept once per table.
   */
  name: string;
  text: string;
  tags: string;
  /** Which characters each field holds (see `charactersOf`). */
  nameChars: number;
  textChars: number;
  tagsChars: number;
  /** `updatedAt` in milliseconds / 10^13, at least 0; 0 when unreadable. */
  recency: number;
}

/**
 * The fields of a listing, with what every keystroke reads of each frame kept in typed arrays
 * side by side: a pass over them touches a few bytes per frame instead of one object each.
 */
export interface FieldTable {
  fields: SearchFields[];
  /**
   * How many frames, from the first, have their fields read into the arrays below that come
   * from them (character sets and `shortName`); see `readTable`.
   */
  read: number;
  nameChars: Int32Array;
  textChars: Int32Array;
  tagsChars: Int32Array;
  /** Every character of the frame's five fields, page and file names included. */
  allChars: Int32Array;
  /** 1 where the name is one character long. */
  shortName: Uint8Array;
  recency: Float64Array;
  /** 1 where the frame and its tags are frozen. */
  frozen: Uint8Array;
  /**
   * The last result built for each frozen frame, and how it was scored (see `searchFrames`;
   * NOT_KEPT when none): reused while the frame's relevance and labels stay.
   */
  keptResults: (SearchResult | undefined)[];
  keptScored: Int32Array;
  /** Each frame's page name, as its place in `pageNames`. */
  pageOrdinal: Int32Array;
  pageNames: string[];
  /**
   * Each page name as searched (lower-cased and trimmed), and its character set, by place;
   * empty until the fields are first read (see `readTable`).
   */
  pageTexts: string[];
  pageTextChars: Int32Array;
  /** Each frame's file name, as its place in `fileNames`. */
  fileOrdinal: Int32Array;
  fileNames: string[];
  /** As `pageTexts`, for file names. */
  fileTexts: string[];
  fileTextChars: Int32Array;
  /** Each frame's height over its width, or 3/4 when either is unknown or 0. */
  shape: Float64Array;
}

/** A `keptScored` entry with no result kept. */
const NOT_KEPT = -2;

let lastFrames: LibraryFrame[] = [];
let lastTable: FieldTable | undefined;

export function normalizeText(text: string): string {
  return text.toLowerCase().trim();
}

/** The fields of every frame, in the order given. */
export function searchTableOf(frames: readonly LibraryFrame[]): FieldTable {
  if (lastTable && sameFrames(frames, lastFrames)) return lastTable;
  // After a write the library lists every frame afresh, but most are as they were: what was read
  // from a frame of the last listing with the same id, name, text, tags and update time is reused,
  // so the first keystroke after a save does not lower-case the whole library again.
  let earlier: Map<string, SearchFields> | undefined;
  if (lastTable) {
    earlier = new Map();
    for (const f of lastTable.fields) earlier.set(f.frame.id, f);
  }
  let allKept = frames.length > 0;
  const fields = frames.map((frame) => {
    const before = earlier?.get(frame.id);
    // The same record as last time was frozen, tags and all, and stays so; asking again is slow
    // in some engines.
    if (before !== undefined && before.frame === frame) return before;
    const frozen = Object.isFrozen(frame) && Object.isFrozen(frame.tags);
    if (!frozen) {
      allKept = false;
      return fieldsOf(frame, false);
    }
    return before && sameSearchedFields(before.frame, frame) ? { ...before, frame } : fieldsOf(frame, true);
  });
  const table = tableOf(fields);
  if (allKept) {
    lastFrames = frames.slice();
    lastTable = table;
    readInSlices(table);
  }
  return table;
}

function tableOf(fields: SearchFields[]): FieldTable {
  const count = fields.length;
  const table: FieldTable = {
    fields,
    read: 0,
    nameChars: new Int32Array(count),
    textChars: new Int32Array(count),
    tagsChars: new Int32Array(count),
    allChars: new Int32Array(count),
    shortName: new Uint8Array(count),
    recency: new Float64Array(count),
    frozen: new Uint8Array(count),
    keptResults: new Array<SearchResult | undefined>(count).fill(undefined),
    keptScored: new Int32Array(count).fill(NOT_KEPT),
    pageOrdinal: new Int32Array(count),
    pageNames: [],
    pageTexts: [],
    pageTextChars: new Int32Array(0),
    fileOrdinal: new Int32Array(count),
    fileNames: [],
    fileTexts: [],
    fileTextChars: new Int32Array(0),
    shape: new Float64Array(count),
  };
  const pages = new Map<string, number>();
  const files = new Map<string, number>();
  const { fileNames } = table;
  for (let i = 0; i < count; i += 1) {
    const f = fields[i];
    table.recency[i] = f.recency;
    table.frozen[i] = f.frozen ? 1 : 0;
    const { pageName, fileName, width, height } = f.frame;
    let ordinal = pages.get(pageName);
    if (ordinal === undefined) {
      ordinal = table.pageNames.length;
      table.pageNames.push(pageName);
      pages.set(pageName, ordinal);
    }
    table.pageOrdinal[i] = ordinal;
    let fileOrdinal = files.get(fileName);
    if (fileOrdinal === undefined) {
      fileOrdinal = fileNames.length;
      fileNames.push(fileName);
      files.set(fileName, fileOrdinal);
    }
    table.fileOrdinal[i] = fileOrdinal;
    table.shape[i] = width && height ? height / width : 3 / 4;
  }
  return table;
}

/** A page or file name as searched; anything but text counts as no name. */
function nameText(name: unknown): string {
  return typeof name === "string" ? normalizeText(name) : "";
}

/**
 * Reads the fields of up to `limit` more frames of the table (all by default) into its arrays,
 * and the first time every page and file name; answers whether every frame's are read. Fields read for an earlier table are not read again.
 */
export function readTable(table: FieldTable, limit = Infinity): boolean {
  const { fields } = table;
  if (table.pageTexts.length < table.pageNames.length) {
    table.pageTexts = table.pageNames.map(nameText);
    table.pageTextChars = Int32Array.from(table.pageTexts, fieldCharactersOf);
    table.fileTexts = table.fileNames.map(nameText);
    table.fileTextChars = Int32Array.from(table.fileTexts, fieldCharactersOf);
  }
  const end = Math.min(fields.length, table.read + limit);
  for (let i = table.read; i < end; i += 1) {
    const f = fields[i];
    if (!f.read) readFields(f);
    table.nameChars[i] = f.nameChars;
    table.textChars[i] = f.textChars;
    table.tagsChars[i] = f.tagsChars;
    table.allChars[i] =
      f.nameChars |
      table.pageTextChars[table.pageOrdinal[i]] |
      table.fileTextChars[table.fileOrdinal[i]] |
      f.textChars |
      f.tagsChars;
    table.shortName[i] = f.name.length === 1 ? 1 : 0;
  }
  table.read = end;
  return end === fields.length;
}

// Frames read per slice while nothing asks for them: about 30 ms in the app's engine.
const READ_SLICE = 4096;

/** Reads a kept table's fields a slice at a time, yielding between slices, while it is the last. */
function readInSlices(table: FieldTable) {
  const slice = () => {
    if (table === lastTable && !readTable(table, READ_SLICE)) setTimeout(slice, 0);
  };
  setTimeout(slice, 0);
}

// A character set as 32 bits: one bit for each letter a–z, one for all digits, one for the blank,
// and four shared by every other character. A text can hold a piece only if its set holds the
// piece's set; for a single letter a–z, holding the bit is the same as holding the letter.
const DIGITS = 1 << 26;
const BLANK = 1 << 27;

/** The exact character set of a text (what a query is tested with). */
export function charactersOf(text: string): number {
  let set = 0;
  for (let i = 0; i < text.length; i += 1) set |= characterBit(text.charCodeAt(i));
  return set;
}

/** A set holding every character of a field's text, perhaps more (never fewer). */
function fieldCharactersOf(text: string): number {
  return text.length > LONG_TEXT ? charactersOfLong(text) : charactersOf(text);
}

// Long texts are read character by character only at their start, where most letters of
// interface copy turn up; each letter, digit or blank not met there is then asked for in the
// rest, where the engine's own search passes over text far faster than a loop reading every
// character. Any other character counts as all four shared bits, and a text longer than its
// start is taken to hold one: telling that it holds none means reading all of it, which cost
// more than the rare query with punctuation or accents that it would rule out. Either way the
// set still holds the text's.
const LONG_TEXT = 64;
const HEAD = 256;
const LETTERS = "abcdefghijklmnopqrstuvwxyz";
const OTHER_BITS = 0xf << 28;
const ANY_DIGIT = /[0-9]/g;

function charactersOfLong(text: string): number {
  let set = 0;
  const head = Math.min(HEAD, text.length);
  for (let i = 0; i < head; i += 1) set |= characterBit(text.charCodeAt(i));
  if (head === text.length) return set & OTHER_BITS ? set | OTHER_BITS : set;
  set |= OTHER_BITS;
  for (let letter = 0; letter < LETTERS.length; letter += 1) {
    if (!(set & (1 << letter)) && text.indexOf(LETTERS[letter], head) >= 0) set |= 1 << letter;
  }
  if (!(set & DIGITS) && foundFrom(ANY_DIGIT, text, head)) set |= DIGITS;
  if (!(set & BLANK) && text.indexOf(" ", head) >= 0) set |= BLANK;
  return set;
}

/** Whether a global pattern matches `text` at or after `from`. */
function foundFrom(pattern: RegExp, text: string, from: number): boolean {
  pattern.lastIndex = from;
  const found = pattern.test(text);
  pattern.lastIndex = 0;
  return found;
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

/** A frame's fields, to be read (`readFields`) before a search reads them. */
function fieldsOf(frame: LibraryFrame, frozen: boolean): SearchFields {
  return {
    frame,
    frozen,
    read: false,
    name: "",
    text: "",
    tags: "",
    nameChars: 0,
    textChars: 0,
    tagsChars: 0,
    recency: recencyOf(frame.updatedAt),
  };
}

// The frames of one save share their update time, and a listing gives them one after another.
let lastUpdatedAt: string | undefined;
let lastRecency = 0;

function recencyOf(updatedAt: string | undefined): number {
  if (updatedAt !== lastUpdatedAt) {
    lastRecency = recencyBonus(updatedAt);
    lastUpdatedAt = updatedAt;
  }
  return lastRecency;
}

function readFields(f: SearchFields) {
  const { frame } = f;
  f.name = normalizeText(frame.name ?? "");
  f.text = normalizeText(frame.searchText ?? "");
  f.tags = normalizeText(Array.isArray(frame.tags) ? frame.tags.join(" ") : "");
  f.nameChars = fieldCharactersOf(f.name);
  f.textChars = fieldCharactersOf(f.text);
  f.tagsChars = fieldCharactersOf(f.tags);
  f.read = true;
}

/** Whether two records agree on every field kept in their `SearchFields`. */
function sameSearchedFields(a: LibraryFrame, b: LibraryFrame): boolean {
  if (
    a.name !== b.name ||
    a.searchText !== b.searchText ||
    a.updatedAt !== b.updatedAt ||
    !Array.isArray(a.tags) ||
    !Array.isArray(b.tags) ||
    a.tags.length !== b.tags.length
  ) {
    return false;
  }
  for (let i = 0; i < a.tags.length; i += 1) if (a.tags[i] !== b.tags[i]) return false;
  return true;
}

function sameFrames(frames: readonly LibraryFrame[], known: readonly LibraryFrame[]): boolean {
  if (frames.length !== known.length || frames.length === 0) return false;
  for (let i = 0; i < frames.length; i += 1) if (frames[i] !== known[i]) return false;
  return true;
}
