import type { IndexedFilePayload, IndexedFrame, IndexedPage } from "@tessary/extraction/indexed-file";
import type { LibraryFrame } from "../model/library-records";

// Small payloads and records for library and search tests. Only what a test names differs
// from these defaults.

export function indexedFrame(id: string, overrides: Partial<IndexedFrame> = {}): IndexedFrame {
  return {
    id,
    name: `Frame ${id}`,
    type: "FRAME",
    parentId: "0:1",
    sortOrder: 0,
    figmaUrl: `https://www.figma.com/file/key?node-id=${id.replace(":", "-")}`,
    textContent: "",
    searchTokens: [],
    tags: [],
    hash: `hash-${id}`,
    ...overrides,
  };
}

/** A page whose frames take their positions from the list unless they say otherwise. */
export function indexedPage(id: string, frames: IndexedFrame[], overrides: Partial<IndexedPage> = {}): IndexedPage {
  return { id, name: `Page ${id}`, sortOrder: 0, frames, ...overrides };
}

export function indexedFile(
  key: string,
  pages: IndexedPage[],
  overrides: Partial<IndexedFilePayload> = {},
): IndexedFilePayload {
  return {
    source: "figma-plugin",
    syncId: "test-sync",
    file: { key, name: `File ${key}`, url: `https://www.figma.com/file/${key}` },
    pages,
    ...overrides,
  };
}

export function libraryFrame(overrides: Partial<LibraryFrame> = {}): LibraryFrame {
  return {
    id: "file-local-workspace-key-1:1",
    fileId: "file-local-workspace-key",
    pageId: "file-local-workspace-key-0:1",
    figmaNodeId: "1:1",
    name: "Frame",
    frameType: "FRAME",
    searchText: "",
    tags: [],
    thumbPath: "",
    imagePath: null,
    figmaUrl: "",
    nodeHash: null,
    parentNodeId: null,
    sectionName: null,
    x: null,
    y: null,
    width: null,
    height: null,
    status: "active",
    sortOrder: 0,
    fileName: "File",
    pageName: "Page",
    updatedAt: "2025-01-01T00:00:00.000Z",
    lastIndexedAt: "2025-01-01T00:00:00.000Z",
    ...overrides,
  };
}

/** A file of two pages, Auth (Login, Signup) and Billing (Pricing modal), as the store tests save it. */
export function twoPageFile(key: string, name = `File ${key}`): IndexedFilePayload {
  return indexedFile(
    key,
    [
      indexedPage("0:1", [indexedFrame("1:1", { name: "Login" }), indexedFrame("1:2", { name: "Signup" })], { name: "Auth" }),
      indexedPage("0:2", [indexedFrame("2:1", { name: "Pricing modal", tags: ["modal"] })], { name: "Billing", sortOrder: 1 }),
    ],
    { file: { key, name, url: `https://www.figma.com/file/${key}` } },
  );
}
