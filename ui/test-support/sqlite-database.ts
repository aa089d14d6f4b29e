import Database from "better-sqlite3";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { BatchStatement, ExecuteResult, SqlDatabase, SqlLoader, SqlValue } from "../native/sql";

// The SQL bridge's four operations (and batch) over a real SQLite file, for tests and
// benchmarks of interface code that would otherwise need the desktop shell. Like the native
// bridge it applies migration 1 on load, binds `$1…$n` from a list of values and reports a busy
// database as "database is locked".

// Resolved from this module's own path (a `new URL(…, import.meta.url)` would be rewritten into
// a served address under the jsdom environment).
const MIGRATION_SOURCE = resolve(dirname(fileURLToPath(import.meta.url)), "../../core/migration.cc");

/** The schema text of migration 1, read from the native source that registers it. */
export function libraryMigrationSql(): string {
  const source = readFileSync(MIGRATION_SOURCE, "utf8");
  const match = /R"SQL\(([\s\S]*?)\)SQL"/.exec(source);
  if (!match) throw new Error(`no migration text found in ${MIGRATION_SOURCE}`);
  return match[1];
}

export interface SqliteSqlDatabase extends SqlDatabase {
  /** The underlying connection, for looking at rows directly in tests. */
  readonly connection: Database.Database;
}

export interface SqliteOptions {
  /** Apply migration 1 like the bridge's load does (default true). */
  migrate?: boolean;
}

export function openSqliteDatabase(file: string, options: SqliteOptions = {}): SqliteSqlDatabase {
  const connection = new Database(file);
  if (options.migrate ?? true) applyMigrations(connection);
  const statements = new Map<string, Database.Statement>();
  const prepared = (query: string) => {
    let statement = statements.get(query);
    if (!statement) {
      statement = connection.prepare(query);
      statements.set(query, statement);
    }
    return statement;
  };
  const run = (query: string, values: SqlValue[] = []): ExecuteResult => {
    const info = bound(prepared(query), query, values, (s, args) => s.run(...args));
    return { rowsAffected: info.changes, lastInsertId: Number(info.lastInsertRowid) };
  };
  const runAll = connection.transaction((list: BatchStatement[]) => list.map((s) => run(s.query, s.values)));

  return {
    path: file,
    connection,
    execute: async (query, values) => bridged(() => run(query, values)),
    select: async <T,>(query: string, values: SqlValue[] = []) =>
      bridged(() => {
        const statement = prepared(query);
        if (!statement.reader) {
          bound(statement, query, values, (s, args) => s.run(...args));
          return [] as T[];
        }
        return bound(statement, query, values, (s, args) => s.all(...args)) as T[];
      }),
    batch: async (list) => bridged(() => runAll(list)),
    close: async () => {
      connection.close();
      return true;
    },
  };
}

/** A loader for `createLibraryDatabaseOpener` that opens `file` whatever address it is given. */
export function sqliteLoader(file: string, options: SqliteOptions = {}): SqlLoader {
  return async () => openSqliteDatabase(file, options);
}

/**
 * A second connection holding the write lock of `file`, as another process or another
 * connection of the bridge would while it writes.
 */
export function holdWriteLock(file: string): { release(): void } {
  const other = new Database(file);
  other.exec("BEGIN IMMEDIATE");
  return {
    release() {
      if (other.inTransaction) other.exec("COMMIT");
      other.close();
    },
  };
}

function applyMigrations(connection: Database.Database): void {
  connection.exec(
    "CREATE TABLE IF NOT EXISTS _bridge_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL)",
  );
  const applied = connection.prepare("SELECT 1 FROM _bridge_migrations WHERE version = 1").get();
  if (applied) return;
  connection.transaction(() => {
    connection.exec(libraryMigrationSql());
    connection.prepare("INSERT INTO _bridge_migrations (version, description) VALUES (1, ?)").run(
      "create_tessary_desktop_tables",
    );
  })();
}

// `$1…$n` are SQLite named parameters "1"…"n"; the bridge binds only text, numbers and null.
function bound<R>(
  statement: Database.Statement,
  query: string,
  values: SqlValue[],
  call: (statement: Database.Statement, args: unknown[]) => R,
): R {
  for (const value of values) {
    if (value !== null && typeof value !== "string" && typeof value !== "number") {
      throw new TypeError(`the SQL bridge binds only text, numbers and null, not ${typeof value}: ${query}`);
    }
  }
  if (values.length === 0) return call(statement, []);
  if (!/\$\d/.test(query)) return call(statement, values);
  const named: Record<string, SqlValue> = {};
  values.forEach((value, i) => {
    named[i + 1] = value;
  });
  return call(statement, [named]);
}

function bridged<T>(work: () => T): T {
  try {
    return work();
  } catch (error) {
    const code = (error as { code?: unknown }).code;
    if (typeof code === "string" && code.startsWith("SQLITE_BUSY")) throw new Error("database is locked");
    throw error instanceof Error ? error : new Error(String(error));
  }
}
