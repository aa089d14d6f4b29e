// A Figma file becomes an indexed-file payload: every indexable page with its frames and a
// cover frame (whole file), or the indexable pages alone (outline, for choosing pages).

import type { IndexedFilePayload, IndexedFrame, IndexedPage } from "./indexed-file";
import type { FigmaFileInput, FigmaNodeInput } from "./figma-node";
import { extractFrames } from "./extract-frames";
import { parseFileKey } from "./figma-links";
import { FIGMA_WEB_BASE_URL } from "./figma-web";

const normalized = (name: string | undefined) => (name ?? "").trim().toLowerCase();

export function isCoverName(name: string | undefined): boolean {
  return normalized(name).includes("cover");
}

/**
 * Whether a page is the file's cover page: named "Cover" or "Thumbnail" (any case), emoji,
 * punctuation and blanks around it aside. "Coverage map" and "Discover feed" are pages like any.
 */
export function isCoverPageName(name: string | undefined): boolean {
  const bare = (name ?? "")
    .normalize("NFKC")
    .replace(/[\p{P}\p{S}\p{Extended_Pictographic}\u200d\ufe0f]/gu, "")
    .trim()
    .toLowerCase();
  return bare === "cover" || bare === "thumbnail";
}

export function fileLink(fileKey: string): string {
  return `${FIGMA_WEB_BASE_URL}/file/${fileKey}`;
}

interface FilePages {
  /** Indexable pages in document order; a page's index here is its `sortOrder`. */
  indexable: FigmaNodeInput[];
  cover?: FigmaNodeInput;
}

/**
 * Pages are the document's canvases. The first cover page is the file's cover page; cover pages
 * and any page named "kavuro" are not indexed.
 */
export function filePages(file: FigmaFileInput): FilePages {
  const pages = (file.document?.children ?? []).filter((node) => node.type === "CANVAS");
  return {
    indexable: pages.filter((page) => !isCoverPageName(page.name) && normalized(page.name) !== "kavuro"),
    cover: pages.find((page) => isCoverPageName(page.name)),
  };
}

/** Greatest rounded width × height; the earlier frame wins a tie. */
export function largestFrame(frames: Iterable<IndexedFrame>): IndexedFrame | undefined {
  let largest: IndexedFrame | undefined;
  let largestArea = -Infinity;
  for (const frame of frames) {
    const area = (frame.width ?? 0) * (frame.height ?? 0);
    if (area > largestArea) {
      largest = frame;
      largestArea = area;
    }
  }
  return largest;
}

export function* framesOf(pages: readonly IndexedPage[]): Generator<IndexedFrame> {
  for (const page of pages) yield* page.frames;
}

/**
 * The cover page's frame named "cover", else one whose name holds it, else its largest; else a
 * unit named "Cover" or "Thumbnail" on any page; else the largest of the pages.
 */
export function chooseCoverFrame(coverPageFrames: IndexedFrame[], pages: readonly IndexedPage[]): IndexedFrame | undefined {
  const named = (frame: IndexedFrame) => ["cover", "thumbnail"].includes(normalized(frame.name));
  return (
    coverPageFrames.find((frame) => normalized(frame.name) === "cover") ??
    coverPageFrames.find((frame) => isCoverName(frame.name)) ??
    largestFrame(coverPageFrames) ??
    [...framesOf(pages)].find(named) ??
    largestFrame(framesOf(pages))
  );
}

/** Figma's own picture of the file, when its answer gives one: the library keeps it as the cover. */
function fileThumbnail(file: FigmaFileInput): string | undefined {
  return typeof file.thumbnailUrl === "string" && /^https?:\/\//.test(file.thumbnailUrl) ? file.thumbnailUrl : undefined;
}

function syncIdOf(prefix: string, file: FigmaFileInput): string {
  return `${prefix}${file.version || Date.now()}`;
}

/** The whole-file payload: indexable pages that hold frames, and the file's cover frame. */
export function buildIndexedFile(fileLinkOrKey: string, file: FigmaFileInput): IndexedFilePayload {
  const key = parseFileKey(fileLinkOrKey);
  const { indexable, cover } = filePages(file);
  const pages: IndexedPage[] = [];
  indexable.forEach((page, sortOrder) => {
    const frames = extractFrames(page, key, page.name);
    if (frames.length > 0) pages.push({ id: page.id, name: page.name, sortOrder, frames });
  });
  const coverPageFrames = cover ? extractFrames(cover, key, cover.name) : [];
  const coverFrame = chooseCoverFrame(coverPageFrames, pages);
  return {
    source: "figma-plugin",
    syncId: syncIdOf("figma-api-", file),
    file: {
      key,
      name: file.name,
      url: fileLink(key),
      ...(coverFrame ? { coverNodeId: coverFrame.id } : {}),
      ...(fileThumbnail(file) ? { coverThumbDataUrl: fileThumbnail(file) } : {}),
    },
    pages,
  };
}

/** The outline: every indexable page, no frames, no cover. Needs the file to depth 1 only. */
export function buildFileOutline(fileLinkOrKey: string, file: FigmaFileInput): IndexedFilePayload {
  const key = parseFileKey(fileLinkOrKey);
  return {
    source: "figma-plugin",
    syncId: syncIdOf("figma-api-outline-", file),
    file: { key, name: file.name, url: fileLink(key) },
    pages: filePages(file).indexable.map((page, sortOrder) => ({ id: page.id, name: page.name, sortOrder, frames: [] })),
  };
}
