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

/** Throws when the stored tags are not JSON: one broken row fails the whole listing. */
export function frameFromRow(row: SqlRow): LibraryFrame {
  return {
    id: text(row.id),
    fileId: text(row.file_id),
    pageId: text(row.page_id),
    figmaNodeId: text(row.figma_node_id),
    name: text(row.name),
    frameType: text(row.frame_type),
    searchText: text(row.search_text),
    tags: parseTags(row.tags),
    thumbPath: text(row.thumb_path),
    imagePath: textOrNull(row.image_path),
    figmaUrl: text(row.figma_url),
    nodeHash: textOrNull(row.node_hash),
    parentNodeId: textOrNull(row.parent_node_id),
    sectionName: textOrNull(row.section_name),
    x: numberOrNull(row.x),
    y: numberOrNull(row.y),
    width: numberOrNull(row.width),
    height: numberOrNull(row.height),
    status: row.status == null ? "active" : text(row.status),
    sortOrder: integer(row.sort_order),
    fileName: text(row.file_name),
    pageName: text(row.page_name),
    updatedAt: text(row.updated_at),
    lastIndexedAt: text(row.last_indexed_at),
  };
}

export function parseTags(value: SqlValue | undefined): string[] {
  if (value == null || value === "") return [];
  const parsed: unknown = JSON.parse(String(value));
  return Array.isArray(parsed) ? parsed.map((tag) => String(tag)) : [];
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
