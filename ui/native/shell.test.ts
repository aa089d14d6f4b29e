import { messageText, postToShellForParts } from "./shell";

// The shell's two handlers as the page meets them: the first answers [count, id, first part],
// the second gives each other part once.
function shellAnswering(parts: string[], refuse?: (index: number) => string | undefined) {
  const asked: number[] = [];
  const given = new Set<number>();
  vi.stubGlobal("window", {
    webkit: {
      messageHandlers: {
        sql_parts: { postMessage: async () => [parts.length, "7", parts[0]] },
        sql_part: {
          postMessage: async (message: string) => {
            const { id, index } = JSON.parse(message) as { id: string; index: number };
            asked.push(index);
            const refusal = refuse?.(index);
            if (refusal) throw new Error(refusal);
            if (id !== "7" || given.has(index) || index < 1 || index >= parts.length) {
              throw new Error("The SQL answer part is not held (any more)");
            }
            given.add(index);
            return parts[index];
          },
        },
      },
    },
  });
  return asked;
}

describe("an answer in parts", () => {
  afterEach(() => vi.unstubAllGlobals());
  const rows = Array.from({ length: 40 }, (_, i) => ({ id: `f${i}`, name: `Café ${i} 😀` }));
  // The rows as arrays of `size` rows each, as the shell cuts a listing.
  const inParts = (size: number) =>
    Array.from({ length: Math.ceil(rows.length / size) }, (_, k) => JSON.stringify(rows.slice(k * size, (k + 1) * size)));

  it("asks for every other part once and gives back every row in order", async () => {
    const asked = shellAnswering(inParts(3));
    expect(await postToShellForParts("sql_parts", "sql_part", { op: "select" })).toEqual(rows);
    expect([...asked].sort((a, b) => a - b)).toEqual(Array.from({ length: 13 }, (_, i) => i + 1));
  });

  it.each([
    ["a list", "[1,2]", [1, 2]],
    ["an object", '{"rowsAffected":1}', { rowsAffected: 1 }],
    ["an empty list", "[]", []],
  ])("asks for nothing more when the answer is one part: %s", async (_case, text, value) => {
    const asked = shellAnswering([text]);
    expect(await postToShellForParts("sql_parts", "sql_part", {})).toEqual(value);
    expect(asked).toEqual([]);
  });

  it("fails with the shell's text when a part is refused", async () => {
    shellAnswering(inParts(3), (index) => (index === 3 ? "The SQL answer part is not held (any more)" : undefined));
    await expect(postToShellForParts("sql_parts", "sql_part", {})).rejects.toThrow("not held");
  });

  it("fails on the first bad part and leaves no refusal of a later part unhandled", async () => {
    shellAnswering(['[{"id":1}]', '{"id":2}', '[{"id":3}]'], (index) => (index === 2 ? "The SQL answer part is not held (any more)" : undefined));
    await expect(postToShellForParts("sql_parts", "sql_part", {})).rejects.toThrow("not a list");
    await new Promise((resolve) => setTimeout(resolve, 10));
  });

  it.each([
    ["an object", ['[{"id":1}]', '{"id":2}']],
    ["a first part that is not a list", ['{"id":1}', '[{"id":2}]']],
    ["a cut inside a row", ['[{"id":1},{"id"', ':2}]']],
  ])("fails when a part of several is %s", async (_case, parts) => {
    shellAnswering(parts);
    await expect(postToShellForParts("sql_parts", "sql_part", {})).rejects.toThrow();
  });

  it.each([
    ["a bare string", "[1]"],
    ["no count", [undefined, "7", "[1]"]],
    ["a count of zero", [0, "7", "[1]"]],
    ["no id", [1, 7, "[1]"]],
  ])("refuses a reply that is %s", async (_case, reply) => {
    vi.stubGlobal("window", { webkit: { messageHandlers: { sql_parts: { postMessage: async () => reply } } } });
    await expect(postToShellForParts("sql_parts", "sql_part", {})).rejects.toThrow("in an unknown form");
  });
});

describe("a message's text", () => {
  const high = "\ud83d";
  const low = "\ude00";
  it.each([
    ["a lone high half", `a${high}b`, "a\ufffdb"],
    ["a lone low half", `a${low}b`, "a\ufffdb"],
    ["halves in the wrong order", `${low}${high}`, "\ufffd\ufffd"],
    ["a half at either end", `${high}x${low}`, "\ufffdx\ufffd"],
    ["a whole pair", `${high}${low}`, "😀"],
    ["a pair beside a lone half", `${high}${high}${low}`, "\ufffd😀"],
    ["a backslash before a lone half", `\\${high}`, "\\\ufffd"],
    ["a backslash and the letters of an escape", "\\ud83d", "\\ud83d"],
    ["two backslashes and the letters", "\\\\ud83d", "\\\\ud83d"],
    ["plain text", "Café — 25 €", "Café — 25 €"],
    ["a long run of backslashes beside a lone half", `${"\\".repeat(20_000)}x${high}`, `${"\\".repeat(20_000)}x\ufffd`],
  ])("reads back in the shell with %s", (_case, value, expected) => {
    const text = messageText({ values: [value], nested: { key: value } });
    // What the shell reads is well-formed: no lone half, as escape or as text.
    expect(text).not.toMatch(/(?<!\\)(?:\\\\)*\\ud[89a-f]/);
    expect(JSON.parse(text)).toEqual({ values: [expected], nested: { key: expected } });
  });

  it("is JSON.stringify's text when nothing is broken", () => {
    const message = { op: "batch", values: ["a\\b", "😀", 'say "ud83d"', 1, null] };
    expect(messageText(message)).toBe(JSON.stringify(message));
  });
});
