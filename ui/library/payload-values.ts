import type { IndexedFilePayload, IndexedFrame, IndexedPage } from "@tessary/extraction/indexed-file";
import { nodeRowId } from "../model/library-ids";
import type { LibraryFrame } from "../model/library-records";
import { placeholderThumb } from "../model/placeholder-thumb";

// What a save stores for each page and frame of a payload, shared by the SQL bridge and the
// browser fallback store. Payloads come from the plugin too, so every optional-looking field
// is read defensively even where the payload type says it is present.

/** The stored columns of one frame that a save takes from the payload. */
export type FrameValues = Pick<
  LibraryFrame,
  | "id"
  | "figmaNodeId"
  | "name"
  | "frameType"
  | "searchText"
  | "tags"
  | "thumbPath"
  | "figmaUrl"
  | "nodeHash"
  | "parentNodeId"
  | "sectionName"
  | "x"
  | "y"
  | "width"
  | "height"
  | "sortOrder"
>;

export function pageFrames(page: IndexedPage): IndexedFrame[] {
  return Array.isArray(page.frames) ? page.frames : [];
}

export function payloadFrameCount(payload: IndexedFilePayload): number {
  return payload.pages.reduce((sum, page) => sum + pageFrames(page).length, 0);
}

/** The page's frame count as last known from Figma, or `whenAbsent`. */
export function knownFrameCount(page: IndexedPage, whenAbsent: number): number {
  return typeof page.frameCount === "number" ? page.frameCount : whenAbsent;
}

export function frameValues(fileId: string, frame: IndexedFrame, position: number): FrameValues {
  const optional = frame as Partial<IndexedFrame>;
  return {
    id: nodeRowId(fileId, frame.id),
    figmaNodeId: frame.id,
    name: frame.name,
    frameType: optional.type ?? "",
    searchText: optional.textContent ?? "",
    tags: Array.isArray(optional.tags) ? optional.tags : [],
    thumbPath: optional.thumbDataUrl || placeholderThumb(frame.id),
    figmaUrl: optional.figmaUrl ?? "",
    nodeHash: optional.hash ?? null,
    parentNodeId: optional.parentId ?? null,
    sectionName: optional.sectionName ?? null,
    x: numberOrNull(frame.x),
    y: numberOrNull(frame.y),
    width: numberOrNull(frame.width),
    height: numberOrNull(frame.height),
    sortOrder: typeof optional.sortOrder === "number" ? optional.sortOrder : position,
  };
}

function numberOrNull(value: number | undefined): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}
