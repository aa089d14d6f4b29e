import { postToShellForParts } from "./shell";

// The shell's two handlers as the page meets them: the first answers [count, id, first part],
// the second gives each other part once.
function shellAnswering(text: string, partSize: number, refuse?: (index: number) => string | undefined) {
  const parts: string[] = [];
  for (let at = 0; at < text.length; at += partSize) parts.push(text.slice(at, at + partSize));
  if (parts.length === 0) parts.push("");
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

  it("asks for every other part once and gives back the whole answer", async () => {
    const asked = shellAnswering(JSON.stringify(rows), 50);
    expect(await postToShellForParts("sql_parts", "sql_part", { op: "select" })).toEqual(rows);
    expect([...asked].sort((a, b) => a - b)).toEqual(
      Array.from({ length: Math.ceil(JSON.stringify(rows).length / 50) - 1 }, (_, i) => i + 1),
    );
  });

  it("asks for nothing more when the answer is one part", async () => {
    const asked = shellAnswering("[1,2]", 50);
    expect(await postToShellForParts("sql_parts", "sql_part", {})).toEqual([1, 2]);
    expect(asked).toEqual([]);
  });

  it("fails with the shell's text when a part is refused", async () => {
    shellAnswering(JSON.stringify(rows), 50, (index) => (index === 3 ? "The SQL answer part is not held (any more)" : undefined));
    await expect(postToShellForParts("sql_parts", "sql_part", {})).rejects.toThrow("not held");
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
