import { batchMessage, textParts } from "./sql";

describe("a batch message", () => {
  it("sends each statement text once and names it by position", () => {
    const message = batchMessage("sqlite:library.db", [
      { query: "INSERT a", values: ["1"] },
      { query: "UPDATE b" },
      { query: "INSERT a", values: ["2", null] },
    ]);
    expect(message).toEqual({
      op: "batch",
      db: "sqlite:library.db",
      queries: ["INSERT a", "UPDATE b"],
      statements: [
        { query: 0, values: ["1"] },
        { query: 1, values: [] },
        { query: 0, values: ["2", null] },
      ],
    });
  });
});

describe("a message's text in parts", () => {
  const utf8 = (text: string) => Array.from(new TextEncoder().encode(text));

  it.each([
    ["shorter than a part", "abc", 4, ["abc"]],
    ["exactly one part", "abcd", 4, ["abcd"]],
    ["several parts and a short last one", "abcdefghij", 4, ["abcd", "efgh", "ij"]],
    ["empty", "", 4, [""]],
    // "😀" is two UTF-16 units: a cut between them moves one unit on.
    ["a cut inside a surrogate pair", "abc😀def", 4, ["abc😀", "def"]],
    ["a pair right at a cut", "abcd😀ef", 4, ["abcd", "😀ef"]],
  ])("%s", (_name, text, size, parts) => {
    expect(textParts(text, size)).toEqual(parts);
  });

  it("gives pieces whose bytes put together are the whole text's", () => {
    const text = "prix café — 25 € 😀 ".repeat(50);
    for (const size of [1, 2, 3, 7, 64]) {
      const parts = textParts(text, size);
      expect(parts.join("")).toBe(text);
      expect(parts.flatMap(utf8)).toEqual(utf8(text));
    }
  });
});
