import { isPlaceholderThumb, placeholderThumb } from "./placeholder-thumb";

describe("isPlaceholderThumb", () => {
  it("takes every gradient the library makes, and nothing that could fetch or restyle", () => {
    for (const id of ["1:1", "12:345", "é:1", "😀:2", ""]) expect(isPlaceholderThumb(placeholderThumb(id))).toBe(true);
    for (const thumb of [
      "url(http://127.0.0.1:9999/beacon)",
      `${placeholderThumb("1:1")}, url(http://127.0.0.1:9999/beacon)`,
      "linear-gradient(135deg, red, blue)",
      "linear-gradient(135deg, #6ee7b7, #111827 72%) no-repeat",
      "tessary://app/thumbnails/x.jpg",
      null,
      undefined,
    ]) {
      expect(isPlaceholderThumb(thumb)).toBe(false);
    }
  });
});
