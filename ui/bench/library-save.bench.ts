import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import type { IndexedFilePayload } from "../indexing/indexed-file";
import { saveStatements } from "../library/sql-save-statements";
import { openSqliteDatabase } from "../test-support/sqlite-database";
import { createSqliteLibrary } from "../test-support/sqlite-library";
import { benchPayload, median } from "./library-data";

// saveIndexedFile on a real SQLite file against the floor: the same rows inserted by
// better-sqlite3 prepared statements inside one transaction, on a file prepared the same way.

const SIZES = [1_000, 10_000, 50_000];
const WORKSPACE = "workspace-bench";

async function ourSave(payload: IndexedFilePayload): Promise<{ first: number; again: number }> {
  const library = createSqliteLibrary({ workspaceId: () => WORKSPACE });
  try {
    await library.database();
    let started = performance.now();
    await library.repository.saveIndexedFile(payload);
    const first = performance.now() - started;
    started = performance.now();
    await library.repository.saveIndexedFile(payload);
    return { first, again: performance.now() - started };
  } finally {
    await library.dispose();
  }
}

function floorSave(payload: IndexedFilePayload): number {
  const folder = mkdtempSync(join(tmpdir(), "tessary-floor-"));
  const db = openSqliteDatabase(join(folder, "tessary-desktop.db"));
  const connection = db.connection;
  try {
    connection.pragma("busy_timeout = 5000");
    connection.pragma("journal_mode = WAL");
    for (const column of ["section_name TEXT", "x REAL", "y REAL", "width REAL", "height REAL", "status TEXT DEFAULT 'active'"]) {
      connection.exec(`ALTER TABLE figma_frames ADD COLUMN ${column}`);
    }
    const now = new Date().toISOString();
    const fileId = `file-${WORKSPACE}-${payload.file.key}`;
    const workspace = connection.prepare("INSERT INTO workspaces VALUES (?, ?, ?, ?)");
    const file = connection.prepare(
      "INSERT INTO figma_files (id, workspace_id, figma_file_key, name, cover_thumb_path, last_indexed_at, total_pages, total_frames, sync_status, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'synced', ?, ?)",
    );
    const page = connection.prepare("INSERT INTO figma_pages VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    const frame = connection.prepare(
      "INSERT INTO figma_frames (id, file_id, page_id, figma_node_id, name, frame_type, search_text, tags, thumb_path, figma_url, node_hash, parent_node_id, section_name, x, y, width, height, status, sort_order, created_at, updated_at, last_indexed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'active', ?, ?, ?, ?)",
    );
    const started = performance.now();
    connection.transaction(() => {
      const frameTotal = payload.pages.reduce((sum, p) => sum + p.frames.length, 0);
      workspace.run(WORKSPACE, "Local Design Memory", now, now);
      file.run(fileId, WORKSPACE, payload.file.key, payload.file.name, null, now, payload.pages.length, frameTotal, now, now);
      for (const p of payload.pages) {
        const pageId = `${fileId}-${p.id}`;
        page.run(pageId, fileId, p.id, p.name, p.sortOrder, p.frames.length, now, now);
        for (const f of p.frames) {
          frame.run(
            `${fileId}-${f.id}`, fileId, pageId, f.id, f.name, f.type, f.textContent, JSON.stringify(f.tags),
            f.thumbDataUrl ?? null, f.figmaUrl, f.hash, f.parentId, f.sectionName ?? null,
            f.x ?? null, f.y ?? null, f.width ?? null, f.height ?? null, f.sortOrder, now, now, now,
          );
        }
      }
    })();
    return performance.now() - started;
  } finally {
    connection.close();
    rmSync(folder, { recursive: true, force: true });
  }
}

describe("saving an indexed file", () => {
  it("prints saveIndexedFile against the prepared-statement floor", async () => {
    const rows: Record<string, string | number>[] = [];
    for (const size of SIZES) {
      const payload = benchPayload("bench", size);
      const repeats = size <= 1_000 ? 7 : size <= 10_000 ? 5 : 3;
      floorSave(payload); // warm-up
      await ourSave(payload);
      const ours: { first: number; again: number }[] = [];
      const floor: number[] = [];
      const building: number[] = [];
      for (let r = 0; r < repeats; r += 1) {
        floor.push(floorSave(payload));
        ours.push(await ourSave(payload));
        const started = performance.now();
        saveStatements(payload, WORKSPACE, new Date().toISOString());
        building.push(performance.now() - started);
      }
      const first = median(ours.map((o) => o.first));
      const again = median(ours.map((o) => o.again));
      const floorMs = median(floor);
      rows.push({
        frames: size,
        "floor ms": +floorMs.toFixed(1),
        "save ms": +first.toFixed(1),
        "save / floor": +(first / floorMs).toFixed(2),
        "re-save ms": +again.toFixed(1),
        "re-save / floor": +(again / floorMs).toFixed(2),
        "of which statements built ms": +median(building).toFixed(1),
      });
    }
    console.log("\nsaveIndexedFile on real SQLite (median of repeats; re-save = same payload again, with stale marking over every row)");
    console.table(rows);
  });
});
