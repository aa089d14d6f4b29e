import type { IndexedFrame, IndexedPage } from "@tessary/extraction/indexed-file";
import type { SearchWindow } from "../model/search-results";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { createNativeTestLibrary, type NativeTestLibrary } from "../test-support/native-library";
import { searchFrames } from "./search-frames";

// The desktop app searches natively; a plain browser searches with `searchFrames`. Both must give
// the same results: the same frames, scores, matched fields and order. Random libraries, saved
// into the native library, are searched both ways over typing sessions: odd characters (accents,
// emoji, a dotted capital I, Greek sigma, ligatures, every kind of white space), blanks, repeated
// terms, and many frames sharing an update time.

function seeded(seed: number) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

const WORDS = [
  "login", "Login", "LOGIN", "sign", "in", "pay", "Pay now", "checkout", "check", "out", "ÉCLAIR", "éclair", "straße",
  "STRASSE", "ΟΔΟΣ", "οδος", "Σ", "İstanbul", "istanbul", "i̇", "😀cart", "cart😀", "🎨", "naïve", "ﬁle", "file", "ǅemal",
  "\u212Aelvin", "kelvin", "a", "ab", "b", "-", "modal", "Modal", "x1", "1",
];
const SPACES = [" ", " ", " ", "  ", "\t", "\u00a0", "\u3000", "\n", "\u2028"];
const TIMES = ["2025-01-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z", "2025-02-01T00:00:00.000Z", "2025-03-01T12:00:00.000Z"];

function phrase(random: () => number, longest: number): string {
  const count = Math.floor(random() * (longest + 1));
  let text = "";
  for (let i = 0; i < count; i += 1) {
    if (i > 0 || random() < 0.2) text += SPACES[Math.floor(random() * SPACES.length)];
    text += WORDS[Math.floor(random() * WORDS.length)];
  }
  if (random() < 0.2) text += SPACES[Math.floor(random() * SPACES.length)];
  return text;
}

/** Files of pages of frames, saved one file at a time at one of a few times. */
async function randomLibrary(library: NativeTestLibrary, random: () => number, frames: number) {
  let made = 0;
  for (let file = 0; made < frames || file === 0; file += 1) {
    const pages: IndexedPage[] = [];
    const pageCount = 1 + Math.floor(random() * 3);
    for (let p = 0; p < pageCount && made < frames; p += 1) {
      const list: IndexedFrame[] = [];
      const count = Math.min(frames - made, 1 + Math.floor(random() * Math.max(1, frames / 4)));
      for (let f = 0; f < count; f += 1, made += 1) {
        list.push(
          indexedFrame(`${p}:${f}`, {
            name: phrase(random, 3),
            textContent: phrase(random, 12),
            tags: Array.from({ length: Math.floor(random() * 3) }, () => phrase(random, 2)),
            sortOrder: Math.floor(random() * 4),
          }),
        );
      }
      pages.push(indexedPage(`${p}:0`, list, { name: phrase(random, 2), sortOrder: Math.floor(random() * 3) }));
    }
    await library.setClock(TIMES[Math.floor(random() * TIMES.length)]);
    const payload = indexedFile(`F${file}`, pages);
    payload.file.name = phrase(random, 2);
    await library.repository.saveIndexedFile(payload);
    if (frames === 0) break;
  }
}

/** Every result of a search, read a window at a time as the results view reads them. */
async function allResults(library: NativeTestLibrary, query: string): Promise<SearchWindow> {
  const first = await library.repository.searchLibrary({ query, fileId: null, pageName: null, offset: 0, limit: 1000 });
  const rows = [...first.rows];
  while (rows.length < first.total) {
    const next = await library.repository.searchLibrary({ query, fileId: null, pageName: null, offset: rows.length, limit: 1000 });
    rows.push(...next.rows);
  }
  return { ...first, rows };
}
const answerOf = (window: SearchWindow) => window.rows.map((row) => [row.id, row.score, row.matchedFields]);

describe("the native search and searchFrames", () => {
  let library: NativeTestLibrary;
  beforeEach(() => {
    library = createNativeTestLibrary({ workspaceId: () => "workspace-test" });
  });
  afterEach(() => library.dispose());

  it.each([
    [0, 1],
    [1, 2],
    [40, 3],
    [400, 4],
    [5000, 5],
  ])("give the same answers over %i frames", async (frames, seed) => {
    const random = seeded(seed);
    await randomLibrary(library, random, frames);
    // The library lists its frames newest first; that is the list searchFrames is given.
    const listing = (await allResults(library, "")).rows;
    expect(listing).toHaveLength(frames);
    const sessions = frames >= 5000 ? 8 : 40;
    for (let session = 0; session < sessions; session += 1) {
      const typed = phrase(random, 3);
      // Letter by letter, as the search box sends it (pairs of UTF-16 units stay whole).
      const letters = Array.from(typed);
      for (let end = 0; end <= letters.length; end += 1) {
        const query = letters.slice(0, end).join("");
        const native = await allResults(library, query);
        const expected = searchFrames(query, listing).map((result) => [result.id, result.score, result.matchedFields]);
        expect(answerOf(native), JSON.stringify(query)).toEqual(expected);
        expect(native.total).toBe(expected.length);
      }
    }
  }, 120_000);
});
