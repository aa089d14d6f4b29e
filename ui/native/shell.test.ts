import { messageText } from "./shell";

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
