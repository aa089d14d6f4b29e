// The extraction rules that the real files do not exercise, on small hand-made trees.

import type { FigmaNodeInput } from "./figma-node";
import { buildFileOutline, buildIndexedFile } from "./build-payload";
import { extractFrames, isIndexableFrame, isIndexableSection } from "./extract-frames";
import { buildSearchTokens, collectText, frameLink, hashNode, hashText } from "./frame-part";
import { fileOf, frame, nodeId, page, section, sized, text } from "../test-support/figma-trees";

const id = nodeId;
const names = (frames: { name: string }[]) => frames.map((f) => f.name);

describe("pages", () => {
  it("leaves out cover and thumbnail pages and kavuro, and no page that merely says cover", () => {
    const file = fileOf(
      page("Home", [frame("Home frame")]),
      page("  Cover  ", [frame("Thumb")]),
      page("KAVURO", [frame("Scratch")]),
      page("🖼️ Thumbnail", [frame("Art")]),
      page("Cover 2", [frame("Old cover")]),
      page("Discover feed", [frame("Feed")]),
      page("Coverage map", []),
      page("Checkout", [frame("Pay")]),
    );
    expect(buildFileOutline("K", file).pages.map((p) => [p.name, p.sortOrder])).toEqual([
      ["Home", 0],
      ["Cover 2", 1],
      ["Discover feed", 2],
      ["Coverage map", 3],
      ["Checkout", 4],
    ]);
    // Pages without frames are dropped after numbering, so both payloads agree on sortOrder.
    expect(buildIndexedFile("K", file).pages.map((p) => [p.name, p.sortOrder])).toEqual([
      ["Home", 0],
      ["Cover 2", 1],
      ["Discover feed", 2],
      ["Checkout", 4],
    ]);
  });

  it("counts only canvases as pages", () => {
    const stray = frame("Not a page");
    expect(buildFileOutline("K", fileOf(stray, page("Only", []))).pages.map((p) => p.name)).toEqual(["Only"]);
  });

  it("uses the time for the sync id when the file has no version", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_123);
    const file = { name: "No version", document: { children: [page("P", [frame("F")])] } };
    expect(buildIndexedFile("K", file).syncId).toBe("figma-api-1700000000123");
    expect(buildFileOutline("K", file).syncId).toBe("figma-api-outline-1700000000123");
    vi.useRealTimers();
  });
});

describe("cover choice", () => {
  it("takes the frame named cover from a cover page holding the only frames", () => {
    const chosen = frame(" CoVeR ", [], { absoluteBoundingBox: { x: 0, y: 0, width: 10, height: 10 } });
    const payload = buildIndexedFile("K", fileOf(page(" cover ", [sized("Big", 2000, 2000), chosen])));
    expect(payload.pages).toEqual([]);
    expect(payload.file.coverNodeId).toBe(chosen.id);
  });

  it.each([
    ["a frame whose name contains cover", [sized("Art", 900, 900), sized("Cover art", 10, 10), sized("Cover 2", 10, 10)], "Cover art"],
    ["the cover page's largest frame", [sized("Small", 10, 10), sized("Large", 500, 400), sized("Same", 400, 500)], "Large"],
  ])("falls back to %s", (_case, coverFrames, expected) => {
    const payload = buildIndexedFile("K", fileOf(page("Home", [sized("Huge", 5000, 5000)]), page("Cover", coverFrames)));
    expect(payload.pages.flatMap((p) => names(p.frames))).toEqual(["Huge"]);
    expect(coverFrames.find((f) => f.id === payload.file.coverNodeId)?.name).toBe(expected);
  });

  it.each(["Cover", " thumbnail "])("takes a unit named %j on any page before the largest", (name) => {
    const named = sized(name, 10, 10);
    const payload = buildIndexedFile("K", fileOf(page("A", [sized("Huge", 5000, 5000)]), page("B", [named])));
    expect(payload.file.coverNodeId).toBe(named.id);
  });

  it("keeps Figma's own picture of the file as the cover when the answer has one", () => {
    const file = { ...fileOf(page("A", [sized("Screen", 10, 10)])), thumbnailUrl: "https://s3-alpha.figma.com/thumbnails/x" };
    expect(buildIndexedFile("K", file).file.coverThumbDataUrl).toBe("https://s3-alpha.figma.com/thumbnails/x");
    expect(buildIndexedFile("K", { ...file, thumbnailUrl: "" }).file.coverThumbDataUrl).toBeUndefined();
  });

  it("takes the largest frame of the indexable pages without a cover page, the earlier on a tie", () => {
    const first = sized("First", 300, 200);
    const payload = buildIndexedFile("K", fileOf(page("A", [sized("Small", 10, 10), first]), page("B", [sized("Tie", 200, 300)])));
    expect(payload.file.coverNodeId).toBe(first.id);
  });

  it("has no cover when there is no frame at all", () => {
    expect(buildIndexedFile("K", fileOf(page("A", []))).file.coverNodeId).toBeUndefined();
  });
});

describe("extractFrames", () => {
  it("keeps the units on the page and in sections nested to any depth, with the nearest section", () => {
    const nested = frame("Nested");
    const group = { id: id(), name: "Group", type: "GROUP", children: [frame("In group", [text("grouped")])] };
    const deepest = section("Deepest", [frame("In deepest")]);
    const inner = section("Inner", [frame("In inner section"), deepest]);
    const top = section("Flows", [frame("In section"), inner, group]);
    const container = page("Page", [
      frame("Kept", [nested]),
      frame("Hidden", [], { visible: false }),
      frame("Login [NO_INDEX]"),
      frame("Draft [no_index]"),
      top,
      section("Hidden section", [frame("In hidden section")], { visible: false }),
      { id: id(), name: "Button", type: "COMPONENT", children: [text("Go")] },
      { id: id(), name: "Buttons", type: "COMPONENT_SET", children: [] },
      { id: id(), name: "Button", type: "INSTANCE", children: [] },
      text("A note on the page"),
      { id: id(), name: "Sticky", type: "STICKY", characters: "Ask legal about this copy" },
      { id: id(), name: "Line", type: "VECTOR" },
    ]);
    const frames = extractFrames(container, "K", "Page");
    expect(frames.map((f) => [f.name, f.type, f.sectionName ?? null])).toEqual([
      ["Kept", "FRAME", null],
      ["Draft [no_index]", "FRAME", null],
      ["In section", "FRAME", "Flows"],
      ["In inner section", "FRAME", "Inner"],
      ["In deepest", "FRAME", "Deepest"],
      ["Group", "GROUP", "Flows"],
      ["Button", "COMPONENT", null],
      ["Buttons", "COMPONENT_SET", null],
      ["Button", "INSTANCE", null],
      ["Text", "TEXT", null],
      ["Sticky", "STICKY", null],
    ]);
    expect(frames.map((f) => f.sortOrder)).toEqual(frames.map((_, index) => index));
    expect(frames[2]).toMatchObject({ parentId: top.id, textContent: "In section Flows Page", tags: ["Page", "Flows", "frame", "100x100"] });
    expect(frames[4].parentId).toBe(deepest.id);
    expect(frames[5].textContent).toBe("Group Flows Page grouped");
    expect(frames[7].tags).toEqual(["Page", "component set"]);
    expect(frames[10].textContent).toBe("Sticky Page Ask legal about this copy");
    expect(frames[0].parentId).toBe(container.id);
    expect("sectionName" in frames[0]).toBe(false);
  });

  it.each([
    [{ type: "FRAME", name: "a" }, true, false],
    [{ type: "FRAME", name: "a", visible: false }, false, false],
    [{ type: "FRAME", name: "x [NO_INDEX]" }, false, false],
    [{ type: "SECTION", name: "s" }, false, true],
    [{ type: "SECTION", name: "s", visible: false }, false, false],
    [{ type: "GROUP", name: "g" }, true, false],
    [{ type: "TEXT", name: "t [NO_INDEX]" }, false, false],
    [{ type: "RECTANGLE", name: "r" }, false, false],
  ])("classifies %o as unit %s and section %s", (node, isFrame, isSection) => {
    const full = { id: "1:1", ...node } as FigmaNodeInput;
    expect([isIndexableFrame(full), isIndexableSection(full)]).toEqual([isFrame, isSection]);
  });

  it("keeps a repeated id once, at the first position with the later values", () => {
    const first = frame("First version", [], { id: "9:9" });
    const later = frame("Later version", [], { id: "9:9" });
    const frames = extractFrames(page("P", [first, frame("Other"), later]), "K", "P");
    expect(frames.map((f) => [f.id, f.name, f.sortOrder])).toEqual([
      ["9:9", "Later version", 0],
      [frames[1].id, "Other", 1],
    ]);
  });
});

describe("frame part", () => {
  it("rounds the box, halves upward, and tags the size", () => {
    const node = frame("Phone", [], { absoluteBoundingBox: { x: 10.5, y: -0.5, width: 375.4, height: 812.5 } });
    const [part] = extractFrames(page("P", [node]), "K", "P");
    expect([part.x, part.y, part.width, part.height]).toEqual([11, 0, 375, 813]);
    expect(Object.is(part.y, -0)).toBe(false);
    expect(part.tags).toEqual(["P", "frame", "375x813"]);
  });

  it.each([
    ["a zero width", { x: 0, y: 0, width: 0, height: 80 }, ["P", "frame"]],
    ["a width rounding to zero", { x: 0, y: 0, width: 0.4, height: 80 }, ["P", "frame"]],
  ])("gives no size tag for %s", (_case, box, tags) => {
    const [part] = extractFrames(page("P", [frame("F", [], { absoluteBoundingBox: box })]), "K", "P");
    expect(part.tags).toEqual(tags);
  });

  it("leaves out position and size when there is no box", () => {
    const [part] = extractFrames(page("P", [frame("F", [], { absoluteBoundingBox: null })]), "K", "P");
    expect(["x", "y", "width", "height"].filter((key) => key in part)).toEqual([]);
    expect(part.tags).toEqual(["P", "frame"]);
  });

  it("gathers the text, name, page and tokens of a simple login frame", () => {
    const login = frame("Login", [text("Sign"), frame("Row", [text("in")])]);
    const [part] = extractFrames(page("Auth", [login]), "K", "Auth");
    expect(part.textContent).toBe("Login Auth Sign in");
    expect(part.searchTokens).toEqual(["login", "auth", "sign", "in"]);
    expect(part.tags).toEqual(["Auth", "frame", "100x100"]);
  });

  it("links to the frame in the Figma web app", () => {
    expect(frameLink("AbC", "12:34")).toBe("https://www.figma.com/file/AbC?node-id=12%3A34");
  });
});

describe("collectText", () => {
  it("joins visible texts and sticky notes in document order, and hidden ones only when asked", () => {
    const node = frame("F", [
      text("  Hello\n\n"),
      frame("Inner", [text("big\tworld", { visible: false }), text("")]),
      frame("Hidden layer", [text("draft")], { visible: false }),
      { id: id(), name: "Sticky", type: "STICKY", characters: "note" },
      { id: id(), name: "Shape", type: "RECTANGLE", characters: "not a text" } as FigmaNodeInput,
      text("end"),
    ]);
    expect(collectText(node)).toBe("Hello note end");
    expect(collectText(node, "hidden")).toBe("big world draft");
    expect(collectText(node, "all")).toBe("Hello big world draft note end");
    expect(collectText(frame("Empty"))).toBe("");
  });

  it("reads trees deeper than the call stack", () => {
    let node: FigmaNodeInput = text("bottom");
    for (let depth = 0; depth < 50_000; depth++) node = { id: `${depth}:0`, name: "G", type: "GROUP", children: [node] };
    expect(collectText(node)).toBe("bottom");
  });
});

describe("buildSearchTokens", () => {
  const distinct = Array.from({ length: 501 }, (_, i) => `w${i}`);
  it.each([
    ["empty text", "   ", []],
    ["single characters and an emoji", "a 😀 b 😀😀 ok", ["ok"]],
    ["a hyphenated word", "Empty-State screen", ["empty-state", "screen"]],
    ["repeats, keeping the first", "Pay pay PAY later pay", ["pay", "later"]],
    ["line breaks and punctuation", "Sign\r\nin, now! (really)", ["sign", "in", "now", "really"]],
    ["accented, Greek, Cyrillic, Hebrew and Arabic letters", "Café Λόγος Привет שלום مرحبا", ["café", "λόγος", "привет", "שלום", "مرحبا"]],
    ["letters outside the kept ranges", "日本語 ab_c", ["ab_c"]],
    ["the 501st distinct token", distinct.join(" "), distinct.slice(0, 500)],
  ])("handles %s", (_case, input, tokens) => {
    expect(buildSearchTokens(input)).toEqual(tokens);
  });
});

describe("hashNode", () => {
  it.each([
    ["", "0"],
    ["hello", "99162322"],
    ["polygenelubricants", "-2147483648"], // wraps to the smallest 32-bit integer
    ["😀", "1772899"], // per UTF-16 code unit
  ])("hashes %j like a 32-bit string hash", (input, hash) => {
    expect(hashText(input)).toBe(hash);
  });

  it("hashes id, name, type, the unrounded box, child count and text", () => {
    const node = frame("Phone", [text("a"), text("b")], { id: "1:2", absoluteBoundingBox: { x: 10.25, y: -3, width: 375.4, height: 812.5 } });
    expect(hashNode(node, "Phone P a b")).toBe(hashText("1:2|Phone|FRAME|10.25|-3|375.4|812.5|2|Phone P a b"));
    const bare: FigmaNodeInput = { id: "1:3", name: "Bare", type: "FRAME" };
    expect(hashNode(bare, "Bare")).toBe(hashText("1:3|Bare|FRAME|0|0|0|0|0|Bare"));
  });

  it("changes when any one input changes", () => {
    const base = () => frame("F", [text("t")], { id: "5:5", absoluteBoundingBox: { x: 1, y: 2, width: 3, height: 4 } });
    const hashOf = (node: FigmaNodeInput) => extractFrames(page("P", [node]), "K", "P")[0].hash;
    const original = hashOf(base());
    const variants: FigmaNodeInput[] = [
      { ...base(), name: "G" },
      { ...base(), absoluteBoundingBox: { x: 1.5, y: 2, width: 3, height: 4 } },
      { ...base(), absoluteBoundingBox: { x: 1, y: 2, width: 3, height: 4.01 } },
      { ...base(), children: [text("t"), frame("extra")] },
      { ...base(), children: [text("u")] },
    ];
    for (const variant of variants) expect(hashOf(variant)).not.toBe(original);
    expect(hashOf(base())).toBe(original);
  });

  it("sees hidden text, so showing a hidden layer is a change, and hashes a unit with none as before", () => {
    const withLayer = (visible: boolean) =>
      frame("F", [text("shown"), text("secret", { visible })], { id: "6:6", absoluteBoundingBox: { x: 0, y: 0, width: 1, height: 1 } });
    const [hidden] = extractFrames(page("P", [withLayer(false)]), "K", "P");
    const [shown] = extractFrames(page("P", [withLayer(true)]), "K", "P");
    expect(hidden.textContent).toBe("F P shown");
    expect(shown.textContent).toBe("F P shown secret");
    expect(hidden.hash).not.toBe(shown.hash);
    expect(shown.hash).toBe(hashNode(withLayer(true), "F P shown secret"));
  });
});
