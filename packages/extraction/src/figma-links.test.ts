import { isFigmaWebLink, parseFileKey, parseTeamId } from "./figma-links";

describe("parseFileKey", () => {
  it.each([
    ["a design link with a node query", "https://www.figma.com/design/AbC123xyz/Checkout-Flow?node-id=12-34&t=x", "AbC123xyz"],
    ["a file link", "https://www.figma.com/file/KeY987/Old-Style", "KeY987"],
    ["a link without www and with a fragment", "figma.com/design/K1#frame", "K1"],
    ["a link with surrounding blanks", "  https://www.figma.com/file/K2?x=1  ", "K2"],
    ["the same key pasted bare", "AbC123xyz", "AbC123xyz"],
    ["a key with a dash, as the fake Figma names files", "design-tokens-file", "design-tokens-file"],
    ["text that is neither a link nor a key", "  not a link  ", ""],
    ["a link elsewhere", "https://example.com/design/K1", ""],
    ["a prototype link", "https://www.figma.com/proto/P1/x?node-id=1-2", "P1"],
    ["a board link", "https://www.figma.com/board/B0ard1/Ideas", "B0ard1"],
    ["a Figma link that carries no file", "https://www.figma.com/files/recent", ""],
    [
      "a branch link, read as the branch",
      "https://www.figma.com/design/MainKey1234567890ab/branch/BranchKey67890abcdef/Checkout?node-id=1-2",
      "BranchKey67890abcdef",
    ],
    ["an old-style branch link", "https://www.figma.com/file/MainKey1234567890ab/branch/BranchKey67890abcdef", "BranchKey67890abcdef"],
    ["a file named branch", "https://www.figma.com/design/MainK1/branch", "MainK1"],
    ["a copy link of a file named Branch", "https://www.figma.com/file/MainK1/Branch/duplicate", "MainK1"],
    ["a copy link of a file named branch", "https://www.figma.com/design/MainK1/branch/duplicate", "MainK1"],
    ["blank input", "   ", ""],
    ["a file link without a key", "https://www.figma.com/design/", ""],
  ])("reads %s", (_case, text, key) => {
    expect(parseFileKey(text)).toBe(key);
  });
});

describe("parseTeamId", () => {
  it.each([
    ["a team link", "https://www.figma.com/files/team/1234567890123/Design-Team", "1234567890123"],
    ["a short team link", "https://www.figma.com/team/42/Team", "42"],
    ["a bare 8-digit number", "12345678", "12345678"],
    ["a bare 7-digit number", "1234567", ""],
    ["digits with other text", "team 12345678", ""],
    ["a user-page link", "https://www.figma.com/files/user/123456789012?fuid=123456789012", ""],
    [
      "a Markdown link, reduced to the link in parentheses",
      "[My team 99999999](https://www.figma.com/files/team/555/Team)",
      "555",
    ],
    ["a Markdown link around a bare-looking number", "[x](https://www.figma.com/files/recent) 12345678", ""],
    ["blank input", "  ", ""],
  ])("reads %s", (_case, text, id) => {
    expect(parseTeamId(text)).toBe(id);
  });
});

// Whatever is pasted, neither reader throws or makes up text: a file key is part of what was
// pasted (or nothing), a team id is digits (or nothing).
describe("reading random pastes", () => {
  const pieces = ["https://", "www.", "figma.com", "/design/", "/file/", "/files/team/", "/team/", "/branch/", "/", "?node-id=1-2",
    "#", "(", ")", "[x]", " ", "\n", "%20", "AbCdEf0123456789", "1234567890", "é", "\u{1F600}", "\\", "*", ".+?", "$"];
  let seed = 11;
  const random = () => (seed = (seed * 48271) % 2147483647) / 2147483647;
  it("give a part of the paste or nothing, for 20,000 pastes", () => {
    for (let i = 0; i < 20_000; i++) {
      const text = Array.from({ length: 1 + Math.floor(random() * 12) }, () => pieces[Math.floor(random() * pieces.length)]).join("");
      const key = parseFileKey(text);
      expect(key === "" || text.includes(key), text).toBe(true);
      expect(parseTeamId(text), text).toMatch(/^(\d+)?$/);
    }
  });
});

describe("isFigmaWebLink", () => {
  it.each([
    ["a file link", "https://www.figma.com/file/K?node-id=1-2", true],
    ["the bare domain", "https://figma.com/design/K", true],
    ["another of Figma's hosts", "https://help.figma.com/hc/en-us", true],
    ["any letter case", "HTTPS://WWW.FIGMA.COM/file/K", true],
    ["a look-alike host", "https://www.figma.com.phish.example/file/K", false],
    ["a user part before another host", "https://www.figma.com@phish.example/file/K", false],
    ["a port", "https://www.figma.com:8443/file/K", false],
    ["a host that only ends in the name", "https://notfigma.com/file/K", false],
    ["plain http", "http://www.figma.com/file/K", false],
    ["another site naming Figma in its path", "https://phish.example/www.figma.com/", false],
    ["a backslash trick", "https://www.figma.com\\@phish.example/", false],
    ["blank", "", false],
    ["nothing", undefined, false],
  ])("%s", (_case, link, expected) => {
    expect(isFigmaWebLink(link)).toBe(expected);
  });
});
