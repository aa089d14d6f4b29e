import type { LibraryPage } from "../model/library-records";
import { libraryOutline, pageCountText } from "./page-sync";

describe("a page of the library", () => {
  const libraryPage = (overrides: Partial<LibraryPage>): LibraryPage => ({
    id: "p",
    fileId: "f",
    figmaPageId: "0:1",
    name: "Page",
    sortOrder: 0,
    frameCount: 0,
    indexedFrameCount: 0,
    fileName: "File",
    updatedAt: "",
    ...overrides,
  });

  it.each([
    ["all frames indexed", { frameCount: 12, indexedFrameCount: 12 }, "12 frames"],
    ["some frames indexed", { frameCount: 12, indexedFrameCount: 10 }, "12 frames / 10 indexed"],
    ["frames known but none indexed", { frameCount: 12, indexedFrameCount: 0 }, "12 frames available"],
    ["nothing known", { frameCount: 0, indexedFrameCount: 0 }, "Not indexed yet"],
  ])("counts a page with %s", (_case, counts, text) => {
    expect(pageCountText(libraryPage(counts))).toBe(text);
  });

  it("builds the outline from the library's pages of the file, in page order", () => {
    const file = { id: "f", figmaFileKey: "K" } as never;
    const outline = libraryOutline(file, [
      libraryPage({ id: "b", figmaPageId: "0:2", name: "B", sortOrder: 2, frameCount: 3 }),
      libraryPage({ id: "x", fileId: "other" }),
      libraryPage({ id: "a", figmaPageId: "0:1", name: "A", sortOrder: 1 }),
    ], 1700000000000);
    expect(outline).toEqual({
      source: "figma-plugin",
      syncId: "local-outline-K-1700000000000",
      file: { key: "K", name: undefined, url: "https://www.figma.com/file/K" },
      pages: [
        { id: "0:1", name: "A", sortOrder: 1, frameCount: 0, frames: [] },
        { id: "0:2", name: "B", sortOrder: 2, frameCount: 3, frames: [] },
      ],
    });
  });
});
