import { libraryFrame } from "../../test-support/indexed-file-fixtures";
import { cardHeight, layoutRows, MAX_HEIGHT, scrollScale } from "./results-grid";

const frame = (id: string, width: number | null, height: number | null) => ({
  ...libraryFrame({ id, width, height }),
  score: 1,
  matchedFields: ["recent" as const],
});

describe("the results grid's rows", () => {
  it.each([
    ["a wide frame, held at the lowest thumbnail", 1440, 900, 190],
    ["a phone screen, held at the highest", 390, 844, 320],
    ["a frame between the bounds, in its own shape", 300, 250, 250],
    ["a frame without a size, as 4 / 3", null, null, 225],
    ["a frame with a zero side, as 4 / 3", 0, 500, 225],
  ])("sizes %s", (_case, width, height, thumbnail) => {
    expect(cardHeight(frame("f", width, height), 300)).toBeCloseTo(thumbnail + 142);
  });

  it("fills as many columns of at least 245 pixels as fit, each row as tall as its tallest card", () => {
    const frames = [frame("a", 1440, 900), frame("b", 390, 844), frame("c", 1440, 900), frame("d", 1440, 900)];
    const { columns, tops, heights, total } = layoutRows((i) => frames[i], frames.length, 1000);
    expect(columns).toBe(3);
    // Columns of (1000 - 2 × 14) / 3 = 324 pixels: a 1440 × 900 frame is 202.5 high there.
    expect([...tops]).toEqual([0, 320 + 142 + 14]);
    expect([...heights]).toEqual([320 + 142, 202.5 + 142]);
    expect(total).toBe(320 + 142 + 14 + 202.5 + 142);
  });

  it("keeps one column on a narrow panel and lays out nothing for no frames", () => {
    expect(layoutRows(() => frame("a", 1, 1), 1, 200).columns).toBe(1);
    expect(layoutRows(() => undefined, 0, 800)).toEqual({ columns: 3, tops: new Float64Array(0), heights: new Float64Array(0), total: 0 });
  });

  it("lays out rows not fetched yet as cards of unknown shape, and every row of the list", () => {
    // Columns of 324 pixels: a card of unknown shape (4 / 3) is 243 + 142 high.
    const rows = [frame("a", 390, 844), undefined, undefined, undefined, frame("e", 1440, 900)];
    const { tops, heights, total } = layoutRows((i) => rows[i], 8, 1000);
    expect([...heights]).toEqual([320 + 142, 243 + 142, 243 + 142]);
    expect([...tops]).toEqual([0, 320 + 142 + 14, 320 + 142 + 14 + 243 + 142 + 14]);
    expect(total).toBe(320 + 142 + 2 * (243 + 142) + 2 * 14);
  });

  it("looks only at the places fetched, every other row as a card of unknown shape", () => {
    const asked: number[] = [];
    const rowAt = (i: number) => (asked.push(i), i === 4 ? frame("e", 390, 844) : undefined);
    const { heights } = layoutRows(rowAt, 3000, 1000, [[3, 6]]);
    expect(asked).toEqual([3, 4, 5]);
    expect([...heights.slice(0, 3)]).toEqual([243 + 142, 320 + 142, 243 + 142]);
    expect(heights.length).toBe(1000);
  });

  it("moves through a list taller than the grid in proportion, its end at the grid's end", () => {
    expect(scrollScale(MAX_HEIGHT, 900)).toBe(1);
    const total = 10 * MAX_HEIGHT;
    for (const below of [0, 56]) {
      const scale = scrollScale(total, 900, below);
      // Scrolled to the page's end, the list is shifted up by all it is taller than the grid.
      const scrolled = MAX_HEIGHT - 900 + below;
      expect(scrolled * (scale - 1)).toBeCloseTo(total - MAX_HEIGHT);
    }
  });
});
