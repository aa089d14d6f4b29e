import { performance } from "node:perf_hooks";
import { searchFrames } from "../search/search-frames";
import { createSqliteLibrary } from "../test-support/sqlite-library";
import { benchPayload, median, percentile } from "./library-data";

// One keystroke in the search box: list the active frames of the library (kept between
// keystrokes until the next write) and score them. The floor is one plain substring pass over
// the same texts, lower-cased beforehand.

const SIZES = [10_000, 100_000];
const FRAMES_PER_FILE = 10_000;
const TYPED = ["pricing modal", "checkout flow", "profile settings", "sign in", "zebra"];

/** Every prefix of every typed text, as the box sees them one key at a time. */
const KEYSTROKES = TYPED.flatMap((text) => Array.from(text, (_, i) => text.slice(0, i + 1)));

describe("searching the library per keystroke", () => {
  it("prints list + score against a plain substring pass", async () => {
    const rows: Record<string, string | number>[] = [];
    for (const size of SIZES) {
      const library = createSqliteLibrary({ workspaceId: () => "workspace-bench" });
      try {
        for (let f = 0; f * FRAMES_PER_FILE < size; f += 1) {
          await library.repository.saveIndexedFile(benchPayload(`file${f}`, FRAMES_PER_FILE, f + 1));
        }

        let started = performance.now();
        const listed = await library.repository.listActiveFrames();
        const coldList = performance.now() - started;
        started = performance.now();
        searchFrames("p", listed);
        const firstScore = performance.now() - started;

        const lowered = listed.map((frame) =>
          [frame.name, frame.pageName, frame.fileName, frame.searchText, frame.tags.join(" ")].join(" ").toLowerCase(),
        );
        const floorPass = (query: string) => {
          let found = 0;
          for (const text of lowered) if (text.includes(query)) found += 1;
          return found;
        };

        const keystroke: number[] = [];
        const scoring: number[] = [];
        const floor: number[] = [];
        for (let round = 0; round < 3; round += 1) {
          for (const query of KEYSTROKES) {
            started = performance.now();
            const frames = await library.repository.listActiveFrames();
            const scoreStart = performance.now();
            searchFrames(query, frames);
            const ended = performance.now();
            keystroke.push(ended - started);
            scoring.push(ended - scoreStart);

            started = performance.now();
            floorPass(query.trim());
            floor.push(performance.now() - started);
          }
        }
        // A write lists every frame afresh; what is read from frames the write left alone is reused.
        await library.repository.saveIndexedFile(benchPayload("file0", FRAMES_PER_FILE, 1));
        started = performance.now();
        const relisted = await library.repository.listActiveFrames();
        const warmList = performance.now() - started;
        started = performance.now();
        searchFrames("p", relisted);
        const warmScore = performance.now() - started;

        const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
        rows.push({
          frames: size,
          "keystroke p50 ms": +median(keystroke).toFixed(2),
          "keystroke p95 ms": +percentile(keystroke, 95).toFixed(2),
          "scoring p95 ms": +percentile(scoring, 95).toFixed(2),
          "floor p95 ms": +percentile(floor, 95).toFixed(2),
          "scoring / floor (total)": +(sum(scoring) / sum(floor)).toFixed(2),
          "scoring / floor (p95)": +(percentile(scoring, 95) / percentile(floor, 95)).toFixed(2),
          "first listing: list ms": +coldList.toFixed(0),
          "first listing: first score ms": +firstScore.toFixed(0),
          "after re-saving 10k: list ms": +warmList.toFixed(0),
          "after re-saving 10k: first score ms": +warmScore.toFixed(0),
        });
      } finally {
        await library.dispose();
      }
    }
    console.log(`\nSearch per keystroke (${KEYSTROKES.length} keystrokes × 3 rounds; texts 200–2,000 characters)`);
    console.table(rows);
  });
});
