import { countText } from "./count-text";

it.each([
  [0, "frame", "0 frames"],
  [1, "frame", "1 frame"],
  [2, "page", "2 pages"],
  [1, "changed file", "1 changed file"],
])("%d %s is %s", (count, noun, text) => expect(countText(count, noun)).toBe(text));
