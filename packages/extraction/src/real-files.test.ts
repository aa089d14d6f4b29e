// Extraction on real Figma answers: the whole-file answer of a public community file, a page node
// of another as the only page of a file, and two files other projects saved from real use.

import { readFigmaFixture } from "../test-support/figma-fixtures";
import { buildFileOutline, buildIndexedFile } from "./build-payload";
import { extractFrames } from "./extract-frames";
import type { FigmaFileInput } from "./figma-node";
import type { IndexedFilePayload } from "./indexed-file";
import { textCoverage } from "../test-support/text-coverage";

const LINK = "https://www.figma.com/design/DTK/Design-Tokens?node-id=0-1";

describe("buildIndexedFile on a real whole-file answer", () => {
  const file = readFigmaFixture("design-tokens-file.json");
  const payload = buildIndexedFile(LINK, file);
  const [intro, testing] = payload.pages;

  it("describes the file and its pages in document order", () => {
    expect(payload.source).toBe("figma-plugin");
    expect(payload.syncId).toBe("figma-api-3172855371");
    expect(payload.partial).toBeUndefined();
    expect(payload.file).toEqual({
      key: "DTK",
      name: "Design Tokens for Figma",
      url: "https://www.figma.com/file/DTK",
      coverNodeId: "231:2",
      // Figma's own picture of the file comes first.
      coverThumbDataUrl: file.thumbnailUrl,
    });
    expect(file.thumbnailUrl).toMatch(/^https:\/\/s3-alpha\.figma\.com\/thumbnails\//);
    expect(payload.pages.map(({ id, name, sortOrder, frameCount }) => ({ id, name, sortOrder, frameCount }))).toEqual([
      { id: "231:0", name: "Intro & examples", sortOrder: 0, frameCount: undefined },
      { id: "44:0", name: "Testing Valid & Invalid Tokens", sortOrder: 1, frameCount: undefined },
    ]);
  });

  it("takes the units on the page, numbered in order, with the page as parent", () => {
    // The intro page holds 14 frames and 19 texts of its own beside them.
    expect(intro.frames.map((frame) => frame.type).filter((type) => type === "FRAME")).toHaveLength(14);
    expect(intro.frames.map((frame) => frame.type).filter((type) => type === "TEXT")).toHaveLength(19);
    expect(testing.frames.map((frame) => frame.id)).toEqual(["44:1", "231:3", "683:5", "1180:0", "231:5"]);
    for (const page of payload.pages) {
      page.frames.forEach((frame, index) => {
        expect(frame).toMatchObject({ parentId: page.id, sortOrder: index });
        expect(frame.sectionName).toBeUndefined();
      });
    }
    // Three frames share the name "File Export" and all are kept, by id.
    expect(intro.frames.filter((frame) => frame.name === "File Export").map((frame) => frame.id)).toEqual([
      "7444:2",
      "7713:2",
      "7713:10",
    ]);
  });

  it("builds each frame part from its node", () => {
    expect(intro.frames[0]).toEqual({
      id: "231:2",
      name: "Design Tokens",
      type: "FRAME",
      parentId: "231:0",
      sortOrder: 0,
      figmaUrl: "https://www.figma.com/file/DTK?node-id=231%3A2",
      textContent: "Design Tokens Intro & examples",
      searchTokens: ["design", "tokens", "intro", "examples"],
      tags: ["Intro & examples", "frame", "1920x1080"],
      hash: "-1538318558",
      x: -607,
      y: -663,
      width: 1920,
      height: 1080,
    });
    expect(testing.frames[3]).toMatchObject({
      name: "_tokens/motion",
      textContent:
        "_tokens/motion Testing Valid & Invalid Tokens Valid motion tokens Invalid move In dissolve smart push bouncy custom spring instant none",
      searchTokens: "_tokens motion testing valid invalid tokens move in dissolve smart push bouncy custom spring instant none".split(" "),
      tags: ["Testing Valid & Invalid Tokens", "frame", "482x220"],
    });
  });

  it("gathers the text of deep trees in document order, whitespace collapsed", () => {
    const styles = intro.frames.find((frame) => frame.id === "1260:4")!;
    expect(styles.textContent.startsWith("Styles Intro & examples Tokens from styles Example styles Text styles")).toBe(true);
    expect(styles.textContent).not.toMatch(/\s{2}|\n/);
    expect(styles.searchTokens).toHaveLength(new Set(styles.searchTokens).size);
  });

  it("gives the same hash on every run", () => {
    const again = buildIndexedFile(LINK, readFigmaFixture("design-tokens-file.json"));
    expect(again.pages.flatMap((page) => page.frames.map((frame) => frame.hash))).toEqual(
      payload.pages.flatMap((page) => page.frames.map((frame) => frame.hash)),
    );
  });

  it("builds the outline of the same file with the same page order and no frames", () => {
    const outline = buildFileOutline("DTK", file);
    expect(outline.syncId).toBe("figma-api-outline-3172855371");
    expect(outline.file).toEqual({ key: "DTK", name: "Design Tokens for Figma", url: "https://www.figma.com/file/DTK" });
    expect(outline.pages).toEqual([
      { id: "231:0", name: "Intro & examples", sortOrder: 0, frames: [] },
      { id: "44:0", name: "Testing Valid & Invalid Tokens", sortOrder: 1, frames: [] },
    ]);
  });
});

describe("buildIndexedFile on a real page node", () => {
  const page = readFigmaFixture("govuk-get-started-page-node.json");

  it("takes the unit named Cover as the cover when there is no cover page, else the largest", () => {
    const payload = buildIndexedFile("GOV", { name: "GOV.UK", version: "1", document: { children: [page] } });
    expect(payload.file.coverNodeId).toBe("20128:12905");
    expect(payload.file.coverThumbDataUrl).toBeUndefined(); // a page node has no file thumbnail
    const withoutCover = { ...page, children: page.children.filter((node: { name: string }) => node.name !== "Cover") };
    const largest = buildIndexedFile("GOV", { name: "GOV.UK", version: "1", document: { children: [withoutCover] } });
    expect(largest.file.coverNodeId).toBe("756:127");
  });
});

describe("what of a real file is searchable", () => {
  it.each(["real/design-system-template.json", "real/small-app-pages.json", "design-tokens-file.json"])(
    "%s: every visible character of its pages, and no hidden text",
    (name) => {
      const file = readFigmaFixture(name);
      for (const payload of [buildIndexedFile(LINK, file), pagesOneByOne(file)]) {
        const found = textCoverage(file, payload);
        expect(found.visibleCharacters).toBeGreaterThan(100);
        expect(found.coverage).toBeGreaterThanOrEqual(0.99);
        expect(found.hiddenSearchable).toEqual([]);
      }
    },
  );

  it("holds the components, instances, groups and notes of a design system", () => {
    const payload = buildIndexedFile(LINK, readFigmaFixture("real/design-system-template.json"));
    const types = new Set(payload.pages.flatMap((page) => page.frames.map((frame) => frame.type)));
    expect([...types].sort()).toEqual(["COMPONENT", "FRAME", "GROUP", "INSTANCE", "TEXT"]);
  });
});

/** The file as the plugin sends it: each page's node on its own, through the same extraction. */
function pagesOneByOne(file: FigmaFileInput): IndexedFilePayload {
  const whole = buildIndexedFile(LINK, file);
  return {
    ...whole,
    pages: whole.pages.map((page) => ({
      ...page,
      frames: extractFrames(file.document.children!.find((node) => node.id === page.id)!, "DTK", page.name),
    })),
  };
}
