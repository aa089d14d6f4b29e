import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createLibraryDatabaseOpener } from "../library/library-database";
import type { LibraryRepository } from "../library/library-repository";
import { createSqlLibraryRepository, type SqlLibraryOptions } from "../library/sql-library-repository";
import { openSqliteDatabase, type SqliteSqlDatabase } from "./sqlite-database";

// A library store on a fresh SQLite file in a temporary folder, driven through the same code
// that runs in the shell: load, connection preparation, then the SQL repository.

export interface SqliteLibrary {
  file: string;
  repository: LibraryRepository;
  /** The prepared database, as the repository sees it. */
  database(): Promise<SqliteSqlDatabase>;
  /** Rows straight from the file, for checking what a call left behind. */
  rows<T = Record<string, unknown>>(query: string, ...params: unknown[]): T[];
  dispose(): Promise<void>;
}

export function createSqliteLibrary(options: Omit<SqlLibraryOptions, "open"> = {}): SqliteLibrary {
  const folder = mkdtempSync(join(tmpdir(), "tessary-library-"));
  const file = join(folder, "tessary-desktop.db");
  let opened: SqliteSqlDatabase | undefined;
  const open = createLibraryDatabaseOpener(async () => (opened = openSqliteDatabase(file)));
  const database = async () => {
    await open();
    return opened!;
  };
  return {
    file,
    repository: createSqlLibraryRepository({ ...options, open }),
    database,
    rows: <T,>(query: string, ...params: unknown[]) => {
      if (!opened) throw new Error("the library has not been opened yet");
      return opened.connection.prepare(query).all(...params) as T[];
    },
    async dispose() {
      opened?.connection.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
