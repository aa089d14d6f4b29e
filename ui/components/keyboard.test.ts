import { moveSelection } from "./keyboard";

describe("moving through the results", () => {
  it.each([
    // current, key, columns, count, next
    [null, "ArrowDown", 3, 7, 0],
    [null, "ArrowRight", 3, 7, 0],
    [null, "ArrowUp", 3, 7, null],
    [0, "ArrowRight", 3, 7, 1],
    [1, "ArrowLeft", 3, 7, 0],
    [0, "ArrowLeft", 3, 7, 0],
    [1, "ArrowDown", 3, 7, 4],
    [4, "ArrowDown", 3, 7, 6], // the short last row: its last card
    [6, "ArrowDown", 3, 7, 6],
    [6, "ArrowRight", 3, 7, 6],
    [4, "ArrowUp", 3, 7, 1],
    [1, "ArrowUp", 3, 7, null], // up from the first row: back to the search box
    [2, "Enter", 3, 7, 2],
    [null, "ArrowDown", 3, 0, null],
  ] as const)("from %s, %s with %i columns of %i cards goes to %s", (current, key, columns, count, next) => {
    expect(moveSelection(current, key, columns, count)).toBe(next);
  });
});
