import type { IndexedFilePayload } from "../indexing/indexed-file";
import type { BatchStatement } from "../native/sql";
import { fileRowId, nodeRowId } from "./library-ids";
import { frameValues, isPartialPayload, knownFrameCount, pageFrames, payloadFrameCount } from "./payload-values";

// The statements of one save, in order: workspace, file, pages with their frames, stale
// marking, recount. They travel to the bridge as one batch, so a save is all or nothing.

const INSERT_WORKSPACE =
  "INSERT OR IGNORE INTO workspaces (id, name, created_at, updated_at) VALUES ($1, $2, $3, $4)";

const REPLACE_FILE =
  "INSERT OR REPLACE INTO figma_files (id, workspace_id, figma_file_key, name, cover_thumb_path, " +
  "last_indexed_at, total_pages, total_frames, sync_status, created_at, updated_at) " +
  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 'synced', $9, $10)";

const PAGE_COLUMNS =
  "(id, file_id, figma_page_id, name, sort_order, frame_count, created_at, updated_at) " +
  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)";
const REPLACE_PAGE = `INSERT OR REPLACE INTO figma_pages ${PAGE_COLUMNS}`;
const KEEP_OR_INSERT_PAGE = `INSERT OR IGNORE INTO figma_pages ${PAGE_COLUMNS}`;

const REPLACE_FRAME =
  "INSERT OR REPLACE INTO figma_frames (id, file_id, page_id, figma_node_id, name, frame_type, " +
  "search_text, tags, thumb_path, figma_url, node_hash, parent_node_id, section_name, x, y, width, " +
  "height, status, sort_order, created_at, updated_at, last_indexed_at) " +
  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, 'active', " +
  "$18, $19, $20, $21)";

// The kept ids travel as one JSON text rather than one parameter each: a file can hold more
// frames than SQLite accepts parameters in one statement (32,766 in many builds).
//
// A frame row's id starts with its file row's id and "-" (nodeRowId), so the file's frames
// also lie in the id range ["<file id>-", "<file id>."): the primary key finds them there
// instead of the whole table being read for each save, which grew with the library.
const MARK_STALE_ON_PAGE =
  "UPDATE figma_frames SET status = 'stale', updated_at = $1 WHERE file_id = $2 AND page_id = $3 " +
  "AND id >= $5 AND id < $6 AND id NOT IN (SELECT value FROM json_each($4))";
const MARK_STALE_IN_FILE =
  "UPDATE figma_frames SET status = 'stale', updated_at = $1 WHERE file_id = $2 " +
  "AND id >= $4 AND id < $5 AND id NOT IN (SELECT value FROM json_each($3))";
const MARK_ALL_STALE =
  "UPDATE figma_frames SET status = 'stale', updated_at = $1 WHERE file_id = $2 AND id >= $3 AND id < $4";

const RECOUNT_FILE =
  "UPDATE figma_files SET total_pages = (SELECT COUNT(*) FROM figma_pages WHERE file_id = $1), " +
  "total_frames = (SELECT COUNT(*) FROM figma_frames WHERE file_id = $2 AND id >= $5 AND id < $6 " +
  "AND status = 'active'), updated_at = $3 WHERE id = $4";

/** The id range that holds every frame row of a file (see above). */
export function frameIdRange(fileId: string): [string, string] {
  return [`${fileId}-`, `${fileId}.`];
}

export interface SaveStatements {
  fileId: string;
  statements: BatchStatement[];
}

export function saveStatements(payload: IndexedFilePayload, workspaceId: string, now: string): SaveStatements {
  const fileId = fileRowId(workspaceId, payload.file.key);
  const partial = isPartialPayload(payload);
  const statements: BatchStatement[] = [
    { query: INSERT_WORKSPACE, values: [workspaceId, "Local Design Memory", now, now] },
    {
      query: REPLACE_FILE,
      values: [
        fileId,
        workspaceId,
        payload.file.key,
        payload.file.name,
        payload.file.coverThumbDataUrl ?? null,
        now,
        payload.pages.length,
        payloadFrameCount(payload),
        now,
        now,
      ],
    },
  ];
  const [firstId, pastIds] = frameIdRange(fileId);
  const keptIds: string[] = [];
  const stalePerPage: BatchStatement[] = [];

  for (const page of payload.pages) {
    const pageId = nodeRowId(fileId, page.id);
    const frames = pageFrames(page);
    const placeholderOnly = partial && frames.length === 0;
    statements.push({
      query: placeholderOnly ? KEEP_OR_INSERT_PAGE : REPLACE_PAGE,
      values: [
        pageId,
        fileId,
        page.id,
        page.name,
        page.sortOrder,
        knownFrameCount(page, placeholderOnly ? 0 : frames.length),
        now,
        now,
      ],
    });
    const pageKeptIds: string[] = [];
    frames.forEach((frame, position) => {
      const v = frameValues(fileId, frame, position);
      pageKeptIds.push(v.id);
      statements.push({
        query: REPLACE_FRAME,
        values: [
          v.id,
          fileId,
          pageId,
          v.figmaNodeId,
          v.name,
          v.frameType,
          v.searchText,
          JSON.stringify(v.tags),
          v.thumbPath,
          v.figmaUrl,
          v.nodeHash,
          v.parentNodeId,
          v.sectionName,
          v.x,
          v.y,
          v.width,
          v.height,
          v.sortOrder,
          now,
          now,
          now,
        ],
      });
    });
    if (partial && frames.length > 0) {
      stalePerPage.push({
        query: MARK_STALE_ON_PAGE,
        values: [now, fileId, pageId, JSON.stringify(pageKeptIds), firstId, pastIds],
      });
    }
    for (const id of pageKeptIds) keptIds.push(id);
  }

  if (partial) statements.push(...stalePerPage);
  else if (keptIds.length > 0) {
    statements.push({ query: MARK_STALE_IN_FILE, values: [now, fileId, JSON.stringify(keptIds), firstId, pastIds] });
  } else statements.push({ query: MARK_ALL_STALE, values: [now, fileId, firstId, pastIds] });

  statements.push({ query: RECOUNT_FILE, values: [fileId, fileId, now, fileId, firstId, pastIds] });
  return { fileId, statements };
}
