import { postPayload, textParts } from "./library-transport";

describe("a payload's text in parts", () => {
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

describe("a payload saved through the shell's scheme", () => {
  // The shell's side as it answers: parts kept by message id, 202 until the last one, then the
  // answer to the joined text (or its refusal).
  function shell(answer: (text: string) => [number, string], refusePart?: number) {
    const requests: string[] = [];
    const held = new Map<string, string[]>();
    const fetch = vi.fn(async (url: string, init: { body: string }) => {
      requests.push(url);
      const query = new URL(url, "tessary://app/").searchParams;
      if (!query.has("message")) return new Response(...respond(answer(init.body)));
      const index = Number(query.get("part"));
      if (index === refusePart) return new Response("A payload part is out of range", { status: 400 });
      const parts = held.get(query.get("message")!) ?? [];
      parts[index] = init.body;
      held.set(query.get("message")!, parts);
      const count = Number(query.get("of"));
      if (parts.filter((part) => part !== undefined).length < count) return new Response("null", { status: 202 });
      return new Response(...respond(answer(parts.join(""))));
    });
    const respond = ([status, body]: [number, string]): [string, ResponseInit] => [body, { status }];
    vi.stubGlobal("fetch", fetch);
    return requests;
  }
  afterEach(() => vi.unstubAllGlobals());

  const big = JSON.stringify({ file: { key: "K", name: "café 😀 ".repeat(40) }, pages: [] });
  const saved = JSON.stringify({ fileId: "file-w-K" });

  it("goes whole when it is small, and in parts of at most the part size otherwise", async () => {
    let seen = "";
    const requests = shell((text) => ((seen = text), [200, saved]));
    expect(await postPayload("workspace-1", "{}", 64)).toBe("file-w-K");
    expect(requests).toEqual(["/__library/save/workspace-1"]);
    requests.length = 0;
    expect(await postPayload("workspace-1", big, 64)).toBe("file-w-K");
    expect(seen).toBe(big);
    expect(requests.length).toBe(Math.ceil(big.length / 64));
    expect(requests.every((url) => /^\/__library\/save\/workspace-1\?message=[\w-]+&part=\d+&of=\d+$/.test(url))).toBe(true);
  });

  it("sends the halves of broken characters as the replacement character", async () => {
    let seen = "";
    shell((text) => ((seen = text), [200, saved]));
    await postPayload("w", JSON.stringify({ name: "a\ud800b" }));
    expect(seen).toBe('{"name":"a\\ufffdb"}');
  });

  it.each([
    ["the library's refusal of the payload", () => shell(() => [422, "Invalid payload: file must be an object"]), "Invalid payload: file must be an object"],
    ["a refused part", () => shell(() => [200, saved], 1), "A payload part is out of range"],
  ])("fails with %s", async (_case, setUp, message) => {
    setUp();
    await expect(postPayload("w", big, 64)).rejects.toThrow(message);
  });

  it("fails when no part answers for the payload", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => new Response("null", { status: 202 })));
    await expect(postPayload("w", big, 64)).rejects.toThrow("The library did not answer the save");
  });

  it("refuses a part size below one unit", () => {
    expect(() => textParts("abc", 0)).toThrow(RangeError);
  });
});
