// A page of the open document becomes an indexed-file payload of its own, built by the same
// extraction as the REST route from the page's REST-shaped export.

import { chooseCoverFrame, fileLink, filePages } from "@tessary/extraction/build-payload";
import { extractFrames } from "@tessary/extraction/extract-frames";
import type { FigmaNodeInput } from "@tessary/extraction/figma-node";
import type { IndexedFilePayload, IndexedFrame } from "@tessary/extraction/indexed-file";

export interface DocumentPage {
  id: string;
  name: string;
}

export interface PagePlan {
  /** The pages the library holds, in document order; a page's place here is its sort order. */
  indexable: DocumentPage[];
  cover?: DocumentPage;
}

/** Which of the document's pages are indexed, by the REST route's own rules. */
export function planPages(pages: readonly DocumentPage[]): PagePlan {
  const { indexable, cover } = filePages({
    name: "",
    document: { children: pages.map((page) => ({ id: page.id, name: page.name, type: "CANVAS" })) },
  });
  const byId = new Map(pages.map((page) => [page.id, page]));
  return { indexable: indexable.map((node) => byId.get(node.id)!), cover: cover && byId.get(cover.id) };
}

/** The node tree of a JSON_REST_V1 export: Figma wraps it as `{document}`, as the nodes endpoint does. */
export function exportedNode(exported: unknown): FigmaNodeInput {
  const value = exported as { document?: FigmaNodeInput } & FigmaNodeInput;
  return value && typeof value === "object" && value.document && typeof value.document === "object" ? value.document : value;
}

export function pageFrames(fileKey: string, page: DocumentPage, exported: unknown): IndexedFrame[] {
  return extractFrames(exportedNode(exported), fileKey, page.name);
}

export interface Cover {
  nodeId: string;
  thumbDataUrl?: string;
}

/** The cover the REST route would choose from the cover page's frames, or from these pages' frames. */
export function coverFrame(coverPageFrames: IndexedFrame[], frames: IndexedFrame[]): IndexedFrame | undefined {
  return chooseCoverFrame(coverPageFrames, [{ id: "", name: "", sortOrder: 0, frames }]);
}

export interface PagePayloadInput {
  fileKey: string;
  fileName: string;
  syncId: string;
  page: DocumentPage;
  sortOrder: number;
  frames: IndexedFrame[];
  cover?: Cover;
}

/** One page's payload: partial, so the library replaces that page and keeps the others. */
export function pagePayload(input: PagePayloadInput): IndexedFilePayload {
  const { fileKey, fileName, syncId, page, sortOrder, frames, cover } = input;
  return {
    source: "figma-plugin",
    syncId,
    partial: true,
    file: {
      key: fileKey,
      name: fileName,
      url: fileLink(fileKey),
      ...(cover ? { coverNodeId: cover.nodeId } : {}),
      ...(cover?.thumbDataUrl ? { coverThumbDataUrl: cover.thumbDataUrl } : {}),
    },
    pages: [{ id: page.id, name: page.name, sortOrder, frameCount: frames.length, frames }],
  };
}
