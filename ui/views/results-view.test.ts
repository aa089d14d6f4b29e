import { firstTwoCharacters, frameInitials } from "./frame-thumb";
import { searchFrames } from "../search/search-frames";
import { libraryFrame } from "../test-support/indexed-file-fixtures";
import { layoutRows } from "./results-grid";
import { pageTabs } from "./results-view";

describe("page tabs", () => {
  it.each([
    ["no results", [], []],
    ["one page", ["Home", "Home"], [["Home", 2]]],
    [
      "pages interleaved, in order of first appearance",
      ["A", "A", "B", "A", "C", "B", "B"],
      [
        ["A", 3],
        ["B", 3],
        ["C", 1],
      ],
    ],
    ["names that differ only by case stay apart", ["Home", "home", "Home"], [["Home", 2], ["home", 1]]],
  ])("%s", (_case, names, expected) => {
    const tabs = pageTabs((names as string[]).map((pageName) => ({ pageName })));
    expect(tabs.map((tab) => [tab.name, tab.count])).toEqual(expected);
  });
});

describe("page tabs and rows over a search's own results", () => {
  // The views tally a search's own list from the listing's arrays; any other list is read
  // result by result. Both must agree, over frozen listings and plain records alike.
  const PAGES = ["Home", "Checkout", "home", "Settings"];
  const SHAPES: [number | null, number | null][] = [[390, 844], [1440, 900], [null, null], [0, 500], [300, 250]];
  const library = (freeze: boolean) =>
    Array.from({ length: 60 }, (_, i) => {
      const frame = libraryFrame({
        id: `f${i}`,
        name: i % 3 === 0 ? `Pricing ${i}` : `Screen ${i}`,
        pageName: PAGES[(i * 7) % PAGES.length],
        searchText: i % 2 === 0 ? "pricing modal" : "checkout",
        width: SHAPES[i % SHAPES.length][0],
        height: SHAPES[i % SHAPES.length][1],
        updatedAt: `2025-01-${String(1 + (i % 28)).padStart(2, "0")}T00:00:00.000Z`,
      });
      return freeze ? Object.freeze({ ...frame, tags: Object.freeze(frame.tags) as string[] }) : frame;
    });

  it.each([
    ["frozen listing", true],
    ["plain records", false],
  ])("agree with reading every result (%s)", (_case, freeze) => {
    const frames = library(freeze);
    for (const query of ["", "p", "pricing", "pricing m", "checkout", "screen 1", "nothing"]) {
      const results = searchFrames(query, frames);
      const copy = [...results];
      expect(pageTabs(results)).toEqual(pageTabs(copy));
      expect(layoutRows(results, 1000)).toEqual(layoutRows(copy, 1000));
    }
  });
});

describe("initials of frames and files", () => {
  it.each([
    ["Login", "Lo", "LO"],
    ["a", "a", "A"],
    ["", "", ""],
    ["a🎨 hero", "a🎨", "A🎨"],
    ["🎨🖌 tools", "🎨🖌", "🎨🖌"],
    ["éclair", "éc", "ÉC"],
  ])("takes the first two characters of %j whole", (name, first, initials) => {
    expect(firstTwoCharacters(name)).toBe(first);
    expect(frameInitials(name)).toBe(initials);
  });
});
