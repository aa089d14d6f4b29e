import type { SqlRow, SqlValue } from "../native/sql";
import type { LibraryFile, LibraryFrame, LibraryPage } from "./library-records";

// Rows as the bridge gives them (objects keyed by column name) turned into library records.

export function fileFromRow(row: SqlRow): LibraryFile {
  return {
    id: text(row.id),
    workspaceId: text(row.workspace_id),
    figmaFileKey: text(row.figma_file_key),
    name: text(row.name),
    coverThumbPath: textOrNull(row.cover_thumb_path),
    lastIndexedAt: text(row.last_indexed_at),
    totalPages: integer(row.total_pages),
    totalFrames: integer(row.total_frames),
    syncStatus: text(row.sync_status),
    updatedAt: text(row.updated_at),
  };
}

export function pageFromRow(row: SqlRow): LibraryPage {
  return {
    id: text(row.id),
    fileId: text(row.file_id),
    figmaPageId: text(row.figma_page_id),
    name: text(row.name),
    sortOrder: integer(row.sort_order),
    frameCount: integer(row.frame_count),
    indexedFrameCount: integer(row.indexed_frame_count),
    fileName: text(row.file_name),
    updatedAt: text(row.updated_at),
  };
}

/**
 * Frame rows of one listing as records; throws when a row's stored tags are not JSON, so one
 * broken row fails the whole listing. A listing gives the frames of one save, file and page one
 * after another, so a value equal to the last row's in the same column is taken from that row:
 * a big library then holds one copy of each such value per run of rows, not one per frame. Tags
 * recur all over a library (sizes, platforms), so each distinct tag is held once.
 */
export function framesFromRows(rows: readonly SqlRow[]): LibraryFrame[] {
  const frames = new Array<LibraryFrame>(rows.length);
  const tags = new Map<string, string>();
  let last: LibraryFrame | undefined;
  for (let i = 0; i < rows.length; i += 1) last = frames[i] = frameFromRow(rows[i], last, tags);
  return frames;
}

/** Throws when the stored tags are not JSON. */
export function frameFromRow(row: SqlRow, last?: LibraryFrame, tags?: Map<string, string>): LibraryFrame {
  return {
    id: text(row.id),
    fileId: again(text(row.file_id), last?.fileId),
    pageId: again(text(row.page_id), last?.pageId),
    figmaNodeId: text(row.figma_node_id),
    name: text(row.name),
    frameType: again(text(row.frame_type), last?.frameType),
    searchText: text(row.search_text),
    tags: parseTags(row.tags, tags),
    thumbPath: again(text(row.thumb_path), last?.thumbPath),
    imagePath: again(textOrNull(row.image_path), last?.imagePath),
    figmaUrl: text(row.figma_url),
    nodeHash: textOrNull(row.node_hash),
    parentNodeId: again(textOrNull(row.parent_node_id), last?.parentNodeId),
    sectionName: again(textOrNull(row.section_name), last?.sectionName),
    x: numberOrNull(row.x),
    y: numberOrNull(row.y),
    width: numberOrNull(row.width),
    height: numberOrNull(row.height),
    status: again(row.status == null ? "active" : text(row.status), last?.status),
    sortOrder: integer(row.sort_order),
    fileName: again(text(row.file_name), last?.fileName),
    pageName: again(text(row.page_name), last?.pageName),
    updatedAt: again(text(row.updated_at), last?.updatedAt),
    lastIndexedAt: again(text(row.last_indexed_at), last?.lastIndexedAt),
  };
}

/** `value`, as the earlier copy when that holds the same. */
function again<T extends string | null>(value: T, earlier: T | undefined): T {
  return value === earlier ? earlier : value;
}

/** Tags stored as a JSON list; each distinct tag as the one copy in `held`, when given. */
export function parseTags(value: SqlValue | undefined, held?: Map<string, string>): string[] {
  if (value == null || value === "") return [];
  const parsed: unknown = JSON.parse(String(value));
  if (!Array.isArray(parsed)) return [];
  return parsed.map((tag) => {
    const text = String(tag);
    if (!held) return text;
    const kept = held.get(text);
    if (kept !== undefined) return kept;
    held.set(text, text);
    return text;
  });
}

function text(value: SqlValue | undefined): string {
  return value == null ? "" : String(value);
}

function textOrNull(value: SqlValue | undefined): string | null {
  return value == null ? null : String(value);
}

function numberOrNull(value: SqlValue | undefined): number | null {
  return value == null ? null : Number(value);
}

function integer(value: SqlValue | undefined): number {
  return value == null ? 0 : Number(value);
}
