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
