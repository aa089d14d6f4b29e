import type { IndexedFilePayload } from "../indexing/indexed-file";
import type { SqlDatabase, SqlRow } from "../native/sql";
import { openLibraryDatabase } from "./library-database";
import { currentWorkspaceId, newSearchEventId, newSyncJobId, nowTimestamp } from "./library-ids";
import type { LibraryFrame } from "./library-records";
import type { LibraryRepository } from "./library-repository";
import {
  createWriteQueue,
  realSleep,
  retryWhileLocked,
  runSerializedWrite,
  STATEMENT_ATTEMPTS,
  STATEMENT_PAUSE_STEP_MS,
  type SerializedWrite,
  type Sleep,
} from "./lock-retry";
import { saveStatements } from "./sql-save-statements";
import { fileFromRow, framesFromRows, pageFromRow } from "./sql-row-mapping";

export interface SqlLibraryOptions {
  open?: () => Promise<SqlDatabase>;
  workspaceId?: () => string;
  now?: () => string;
  /** Pauses between retries on "database is locked". */
  sleep?: Sleep;
  /** Defaults to the page's write queue, or to a queue of its own when `sleep` is given. */
  writeQueue?: SerializedWrite;
}

const LIST_FILES = "SELECT * FROM figma_files WHERE workspace_id = $1 ORDER BY updated_at DESC";

// Pages of the same file stay together even when two files share an update time.
const LIST_PAGES =
  "SELECT p.id, p.file_id, p.figma_page_id, p.name, p.sort_order, p.frame_count, p.updated_at, " +
  "f.name AS file_name, COALESCE(c.active_frames, 0) AS indexed_frame_count " +
  "FROM figma_pages p JOIN figma_files f ON f.id = p.file_id " +
  "LEFT JOIN (SELECT page_id, COUNT(*) AS active_frames FROM figma_frames " +
  "WHERE COALESCE(status, 'active') = 'active' GROUP BY page_id) c ON c.page_id = p.id " +
  "WHERE f.workspace_id = $1 ORDER BY f.updated_at DESC, f.id, p.sort_order ASC";

// Frames of one save share their update time; they then follow the file's page and frame order.
const LIST_ACTIVE_FRAMES =
  "SELECT fr.*, f.name AS file_name, p.name AS page_name " +
  "FROM figma_frames fr JOIN figma_files f ON f.id = fr.file_id JOIN figma_pages p ON p.id = fr.page_id " +
  "WHERE f.workspace_id = $1 AND COALESCE(fr.status, 'active') = 'active' " +
  "ORDER BY fr.updated_at DESC, fr.file_id, p.sort_order, fr.sort_order, fr.id";

const RECOUNT_AFTER_DELETE =
  "UPDATE figma_files SET total_pages = (SELECT COUNT(*) FROM figma_pages WHERE file_id = $1), " +
  "total_frames = (SELECT COUNT(*) FROM figma_frames WHERE file_id = $2 AND COALESCE(status, 'active') = 'active'), " +
  "updated_at = $3 WHERE id = $4";

const FILES_OF_WORKSPACE = "SELECT id FROM figma_files WHERE workspace_id = $1";

export function createSqlLibraryRepository(options: SqlLibraryOptions = {}): LibraryRepository {
  const open = options.open ?? openLibraryDatabase;
  const workspaceId = options.workspaceId ?? (() => currentWorkspaceId());
  const now = options.now ?? nowTimestamp;
  const sleep = options.sleep ?? realSleep;
  const writeQueue = options.writeQueue ?? (options.sleep ? createWriteQueue(options.sleep) : runSerializedWrite);
  const frames = createFrameListingCache();

  // Every write invalidates the listed frames before it starts and again when it ends, so a
  // listing that overlaps a write is never kept.
  async function writing<T>(write: () => Promise<T>): Promise<T> {
    frames.invalidate();
    try {
      return await write();
    } finally {
      frames.invalidate();
    }
  }

  return {
    async saveIndexedFile(payload: IndexedFilePayload) {
      const at = now();
      const { fileId, statements } = saveStatements(payload, workspaceId(), at);
      const db = await open();
      await writing(() =>
        writeQueue(() => retryWhileLocked(() => db.batch(statements), STATEMENT_ATTEMPTS, STATEMENT_PAUSE_STEP_MS, sleep)),
      );
      return fileId;
    },

    async listFiles() {
      const workspace = workspaceId();
      const db = await open();
      return (await db.select<SqlRow>(LIST_FILES, [workspace])).map(fileFromRow);
    },

    async listPages() {
      const workspace = workspaceId();
      const db = await open();
      return (await db.select<SqlRow>(LIST_PAGES, [workspace])).map(pageFromRow);
    },

    async listActiveFrames() {
      const workspace = workspaceId();
      const db = await open();
      return frames.list(workspace, async () => framesFromRows(await db.select<SqlRow>(LIST_ACTIVE_FRAMES, [workspace])));
    },

    async deletePage(pageId) {
      const at = now();
      const db = await open();
      await writing(async () => {
        const owners = await db.select<{ file_id: string }>("SELECT file_id FROM figma_pages WHERE id = $1", [pageId]);
        await db.execute("DELETE FROM figma_frames WHERE page_id = $1", [pageId]);
        await db.execute("DELETE FROM figma_pages WHERE id = $1", [pageId]);
        if (owners.length === 0) return;
        const fileId = owners[0].file_id;
        await db.execute(RECOUNT_AFTER_DELETE, [fileId, fileId, at, fileId]);
        await db.execute("DELETE FROM figma_files WHERE id = $1 AND total_pages = 0", [fileId]);
      });
    },

    async deleteFile(fileId) {
      const db = await open();
      await writing(async () => {
        await db.execute("DELETE FROM figma_frames WHERE file_id = $1", [fileId]);
        await db.execute("DELETE FROM figma_pages WHERE file_id = $1", [fileId]);
        await db.execute("DELETE FROM figma_files WHERE id = $1", [fileId]);
      });
    },

    async clearLibrary() {
      const workspace = workspaceId();
      const db = await open();
      await writing(async () => {
        await db.execute(`DELETE FROM figma_frames WHERE file_id IN (${FILES_OF_WORKSPACE})`, [workspace]);
        await db.execute(`DELETE FROM figma_pages WHERE file_id IN (${FILES_OF_WORKSPACE})`, [workspace]);
        await db.execute("DELETE FROM figma_files WHERE workspace_id = $1", [workspace]);
        await db.execute("DELETE FROM sync_jobs");
        await db.execute("DELETE FROM search_events");
      });
    },

    async recordSearchEvent(query, resultCount) {
      const at = now();
      const db = await open();
      await db.execute("INSERT INTO search_events (id, query, result_count, created_at) VALUES ($1, $2, $3, $4)", [
        newSearchEventId(),
        query,
        resultCount,
        at,
      ]);
    },

    async recordSyncJob(status, progress = 100) {
      const at = now();
      const db = await open();
      await db.execute(
        "INSERT INTO sync_jobs (id, job_type, status, progress, started_at, finished_at, created_at) " +
          "VALUES ($1, 'mock-sync', $2, $3, $4, $5, $6)",
        [newSyncJobId(), status, progress, at, status === "synced" ? at : null, at],
      );
    },
  };
}

/**
 * Keeps the last listing of active frames between keystrokes. Records are frozen because
 * every caller shares them; any write drops the copy. Callers that ask while a listing is
 * being read share that read: a big library is read once, not once per keystroke typed
 * while it loads.
 */
function createFrameListingCache() {
  let generation = 0;
  let kept: { generation: number; workspace: string; frames: Promise<LibraryFrame[]> } | undefined;
  return {
    invalidate() {
      generation += 1;
      kept = undefined;
    },
    async list(workspace: string, load: () => Promise<LibraryFrame[]>): Promise<LibraryFrame[]> {
      if (!kept || kept.generation !== generation || kept.workspace !== workspace) {
        const started = generation;
        const frames = load().then((loaded) => {
          for (const frame of loaded) {
            Object.freeze(frame.tags);
            Object.freeze(frame);
          }
          return loaded;
        });
        kept = { generation: started, workspace, frames };
        // A failed read is not kept: the next caller reads again.
        frames.catch(() => {
          if (kept?.frames === frames) kept = undefined;
        });
      }
      return (await kept.frames).slice();
    },
  };
}
