import Database from "better-sqlite3";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { SqlDatabase, SqlLoader } from "../native/sql";
import { libraryMigrationSql, openSqliteDatabase } from "../test-support/sqlite-database";
import { createLibraryDatabaseOpener, LIBRARY_DATABASE_ADDRESS } from "./library-database";
import { createSqlLibraryRepository } from "./sql-library-repository";

const ADDED_COLUMNS = ["section_name", "x", "y", "width", "height", "status"];

let folder: string;
let file: string;
const opened: Database.Database[] = [];

beforeEach(() => {
  folder = mkdtempSync(join(tmpdir(), "tessary-open-"));
  file = join(folder, "tessary-desktop.db");
});

afterEach(() => {
  for (const connection of opened.splice(0)) if (connection.open) connection.close();
  rmSync(folder, { recursive: true, force: true });
});

/** A loader over the real file that remembers every address asked for and every statement run. */
function recordingLoader(fail?: (query: string) => boolean) {
  const addresses: string[] = [];
  const executed: string[] = [];
  const loader: SqlLoader = async (address) => {
    addresses.push(address);
    const db = openSqliteDatabase(file);
    opened.push(db.connection);
    return {
      ...db,
      execute: async (query, values) => {
        executed.push(query);
        if (fail?.(query)) throw new Error(`refused: ${query}`);
        return db.execute(query, values);
      },
    } satisfies SqlDatabase;
  };
  return { loader, addresses, executed };
}

function frameColumns(): string[] {
  const connection = new Database(file);
  try {
    return (connection.prepare("PRAGMA table_info(figma_frames)").all() as { name: string }[]).map((c) => c.name);
  } finally {
    connection.close();
  }
}

describe("openLibraryDatabase", () => {
  it("loads the library once for every caller and prepares the connection once", async () => {
    const { loader, addresses, executed } = recordingLoader();
    const open = createLibraryDatabaseOpener(loader);

    const handles = await Promise.all([open(), open(), open()]);
    await open();

    expect(addresses).toEqual([LIBRARY_DATABASE_ADDRESS]);
    expect(new Set(handles).size).toBe(1);
    expect(executed).toEqual([
      "PRAGMA busy_timeout = 5000",
      "PRAGMA journal_mode = WAL",
      ...["section_name TEXT", "x REAL", "y REAL", "width REAL", "height REAL", "status TEXT DEFAULT 'active'"].map(
        (definition) => `ALTER TABLE figma_frames ADD COLUMN ${definition}`,
      ),
    ]);
  });

  it("gives the database only once the columns are there, with the journal in write-ahead mode", async () => {
    const open = createLibraryDatabaseOpener(recordingLoader().loader);
    const db = await open();

    expect(frameColumns()).toHaveLength(23);
    expect(frameColumns().slice(17)).toEqual(ADDED_COLUMNS);
    expect(await db.select("PRAGMA journal_mode")).toEqual([{ journal_mode: "wal" }]);
  });

  it("keeps one copy of each column across starts", async () => {
    for (let start = 0; start < 3; start += 1) {
      await createLibraryDatabaseOpener(recordingLoader().loader)();
    }
    expect(frameColumns()).toHaveLength(23);
  });

  it.each([
    ["the time-out pragma fails", (q: string) => q.includes("busy_timeout"), false],
    ["the journal pragma fails", (q: string) => q.includes("journal_mode"), true],
    ["every column addition fails", (q: string) => q.startsWith("ALTER"), true],
  ])("carries on when %s", async (_case, fail, journalTried) => {
    const { loader, executed } = recordingLoader(fail);
    await expect(createLibraryDatabaseOpener(loader)()).resolves.toBeDefined();
    expect(executed.includes("PRAGMA journal_mode = WAL")).toBe(journalTried);
    expect(executed.filter((q) => q.startsWith("ALTER"))).toHaveLength(6);
  });

  it("keeps a failed load failed, and every library operation fails with its text", async () => {
    let loads = 0;
    const open = createLibraryDatabaseOpener(async () => {
      loads += 1;
      throw new Error("migration 1 failed: disk I/O error");
    });
    const repository = createSqlLibraryRepository({ open, workspaceId: () => "local-workspace" });

    await expect(open()).rejects.toThrow("migration 1 failed: disk I/O error");
    await expect(repository.listFiles()).rejects.toThrow("migration 1 failed: disk I/O error");
    await expect(repository.recordSearchEvent("x", 0)).rejects.toThrow("migration 1 failed: disk I/O error");
    expect(loads).toBe(1);
  });

  it("gives frames saved before the extra columns existed the active status and no position", async () => {
    const old = new Database(file);
    old.exec(libraryMigrationSql());
    old.exec(`
      INSERT INTO figma_files (id, workspace_id, figma_file_key, name, created_at, updated_at)
        VALUES ('file-local-workspace-k', 'local-workspace', 'k', 'Old file', 't', 't');
      INSERT INTO figma_pages (id, file_id, figma_page_id, name, created_at, updated_at)
        VALUES ('file-local-workspace-k-0:1', 'file-local-workspace-k', '0:1', 'Page', 't', 't');
      INSERT INTO figma_frames (id, file_id, page_id, figma_node_id, name, tags, created_at, updated_at)
        VALUES ('file-local-workspace-k-1:1', 'file-local-workspace-k', 'file-local-workspace-k-0:1', '1:1', 'Old frame', '["a"]', 't', 't');
    `);
    old.close();
    // The file holds the tables but no record of migration 1, as a bridge without one would
    // see it: the migration runs again and leaves the tables alone.
    const open = createLibraryDatabaseOpener(recordingLoader().loader);
    const repository = createSqlLibraryRepository({ open, workspaceId: () => "local-workspace" });

    const [frame] = await repository.listActiveFrames();

    expect(frame).toMatchObject({
      name: "Old frame",
      status: "active",
      sectionName: null,
      x: null,
      y: null,
      width: null,
      height: null,
      tags: ["a"],
    });
  });
});
