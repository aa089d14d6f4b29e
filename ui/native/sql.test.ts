import { batchMessage } from "./sql";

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
