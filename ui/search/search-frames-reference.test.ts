import type { LibraryFrame } from "../library/library-records";
import { libraryFrame } from "../test-support/indexed-file-fixtures";
import { searchFrames } from "./search-frames";

// searchFrames against the ranking rules written out as plainly as possible, over random small
// libraries whose fields share letters, so that matches run across field boundaries, terms
// repeat and many scores tie. Typing sessions replay edits over the same listed frames, as the
// search box does, which exercises everything searchFrames remembers between keystrokes.

function referenceSearch(query: string, frames: readonly LibraryFrame[]) {
  const normal = (text: string) => text.toLowerCase().trim();
  const q = normal(query);
  if (q === "") {
    return frames
      .map((frame, i) => ({ frame, i }))
      .sort((a, b) => (a.frame.updatedAt < b.frame.updatedAt ? 1 : a.frame.updatedAt > b.frame.updatedAt ? -1 : a.i - b.i))
      .map(({ frame }) => ({ id: frame.id, score: 1, matchedFields: ["recent"] }));
  }
  const terms = q.split(/\s+/);
  const scored = frames.map((frame, i) => {
    const name = normal(frame.name);
    const page = normal(frame.pageName);
    const file = normal(frame.fileName);
    const text = normal(frame.searchText);
    const tags = normal(frame.tags.join(" "));
    let relevance = 0;
    const matchedFields: string[] = [];
    const test = (holds: boolean, weight: number, label: string) => {
      if (holds) (relevance += weight), matchedFields.push(label);
    };
    test(name === q, 120, "exact frame");
    test(name.includes(q), 80, "frame");
    test(page.includes(q), 45, "page");
    test(file.includes(q), 30, "file");
    test(text.includes(q), 25, "text");
    test(tags.includes(q), 35, "tag");
    const joined = [name, page, file, text, tags].join(" ");
    const occurring = terms.filter((term) => joined.includes(term)).length;
    if (occurring === terms.length) relevance += 18 * terms.length;
    if (occurring > 0) relevance += 8 * occurring;
    const time = Date.parse(frame.updatedAt);
    const score = relevance + (Number.isNaN(time) ? 0 : Math.max(0, time / 1e13));
    return { id: frame.id, relevance, score, matchedFields, i };
  });
  return scored
    .filter((s) => s.relevance > 0)
    .sort((a, b) => b.score - a.score || a.i - b.i)
    .map(({ id, score, matchedFields }) => ({ id, score, matchedFields }));
}

function seeded(seed: number) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

// Few letters make many matches; the wider set also has letters missing from most fields, digits
// and other characters, which exercise the per-field character sets.
// Emoji share their first UTF-16 unit and their second ones share character-set bits, which
// exercises pieces compared unit by unit.
const ALPHABETS = ["abA ", "abzA 19é-", ["a", "b", " ", "😀", "😄", "😈"]];
let LETTERS: string | string[] = ALPHABETS[0];
const TIMES = ["2025-01-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z", "not a time"];

function randomText(random: () => number, longest: number): string {
  const length = Math.floor(random() * (longest + 1));
  return Array.from({ length }, () => LETTERS[Math.floor(random() * LETTERS.length)]).join("");
}

function randomLibrary(random: () => number, size: number, longestText = 10): LibraryFrame[] {
  return Array.from({ length: size }, (_, i) =>
    libraryFrame({
      id: `f${i}`,
      name: randomText(random, 4),
      pageName: randomText(random, 4),
      fileName: randomText(random, 3),
      searchText: randomText(random, longestText),
      tags: Array.from({ length: Math.floor(random() * 3) }, () => randomText(random, 3)),
      updatedAt: TIMES[Math.floor(random() * TIMES.length)],
    }),
  );
}

const found = (query: string, frames: readonly LibraryFrame[]) =>
  searchFrames(query, frames).map(({ id, score, matchedFields }) => ({ id, score, matchedFields }));

describe.each(ALPHABETS)("searchFrames against the plain rules, letters %j", (alphabet) => {
  beforeEach(() => {
    LETTERS = alphabet;
  });

  it.each([1, 2, 3, 4, 5])("agrees on random queries over a random library (seed %i)", (seed) => {
    const random = seeded(seed);
    const frames = randomLibrary(random, 60);
    for (let n = 0; n < 150; n += 1) {
      const query = randomText(random, 5);
      expect(found(query, frames)).toEqual(referenceSearch(query, frames));
    }
  });

  // Longer texts hold a piece many times over, which exercises where a longer piece is read from.
  it.each([
    [11, 10],
    [12, 10],
    [13, 10],
    [14, 60],
    [15, 60],
  ])("agrees keystroke by keystroke over listed, frozen frames (seed %i, texts up to %i)", (seed, longestText) => {
    const random = seeded(seed);
    const listed = randomLibrary(random, 80, longestText).map((frame) => Object.freeze({ ...frame, tags: Object.freeze(frame.tags) as string[] }));
    let query = "";
    for (let n = 0; n < 400; n += 1) {
      const edit = random();
      if (edit < 0.6) query += LETTERS[Math.floor(random() * LETTERS.length)];
      else if (edit < 0.9) query = query.slice(0, -1);
      else if (edit < 0.95) query = "";
      else query = LETTERS[Math.floor(random() * LETTERS.length)] + query;
      // Each keystroke gets a fresh copy of the listing, as the library store hands out.
      expect(found(query, listed.slice())).toEqual(referenceSearch(query, listed));
    }
  });

  it("agrees after the library changes between keystrokes", () => {
    const random = seeded(21);
    const freeze = (frames: LibraryFrame[]) => frames.map((frame) => Object.freeze({ ...frame, tags: Object.freeze(frame.tags) as string[] }));
    const before = freeze(randomLibrary(random, 50));
    const after = freeze(randomLibrary(random, 50));
    for (const [query, frames] of [["a", before], ["ab", after], ["ab a", after], ["ab a", before], ["ab ab", before]] as const) {
      expect(found(query, frames)).toEqual(referenceSearch(query, frames));
    }
  });
});

// A listing's fields are read between searches, a slice at a time; a search that comes first
// reads the rest itself.
describe("searchFrames over a listing read in slices", () => {
  beforeEach(() => {
    LETTERS = ALPHABETS[1];
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());
  const freeze = (frames: LibraryFrame[]) => frames.map((frame) => Object.freeze({ ...frame, tags: Object.freeze(frame.tags) as string[] }));

  it("agrees before, during and after the reading, and stops once all is read", () => {
    const random = seeded(31);
    const listed = freeze(randomLibrary(random, 10_000));
    expect(found("", listed.slice())).toEqual(referenceSearch("", listed));
    expect(vi.getTimerCount()).toBe(1);
    vi.advanceTimersToNextTimer(); // one slice read, most of the listing not yet
    expect(vi.getTimerCount()).toBe(1);
    for (const query of ["z", "ab", "ab 1", "é-"]) expect(found(query, listed.slice())).toEqual(referenceSearch(query, listed));
    vi.runAllTimers();
    expect(vi.getTimerCount()).toBe(0);

    // A new listing before the last one is read: only the new one goes on being read.
    const relisted = freeze(randomLibrary(random, 10_000));
    found("", relisted.slice());
    const other = freeze(randomLibrary(random, 10_000));
    found("", other.slice());
    expect(vi.getTimerCount()).toBe(2);
    vi.advanceTimersToNextTimer();
    vi.advanceTimersToNextTimer();
    expect(vi.getTimerCount()).toBe(1);
    vi.runAllTimers();
    for (const query of ["a", "b z", "9"]) expect(found(query, other.slice())).toEqual(referenceSearch(query, other));
  });

  it("agrees when a write lists the library again while it is partly read", () => {
    const random = seeded(32);
    const listed = freeze(randomLibrary(random, 10_000));
    found("", listed.slice());
    vi.advanceTimersToNextTimer();
    // After a save: some records the same objects, most equal copies, some changed.
    const changed = randomLibrary(random, 10_000);
    const relisted = freeze(listed.map((frame, i) => (i % 7 === 0 ? frame : i % 5 === 0 ? changed[i] : { ...frame })));
    const again = relisted.map((frame, i) => (i % 7 === 0 ? frame : listed[i]));
    for (const step of [0, 1, 3]) {
      for (let k = 0; k < step; k += 1) vi.advanceTimersToNextTimer();
      const frames = step === 1 ? again : relisted;
      expect(found("", frames.slice())).toEqual(referenceSearch("", frames));
      for (const query of ["ab", "z 9"]) expect(found(query, frames.slice())).toEqual(referenceSearch(query, frames));
    }
  });
});
