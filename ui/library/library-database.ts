import { loadShellDatabase, type SqlDatabase, type SqlLoader } from "../native/sql";

export const LIBRARY_DATABASE_ADDRESS = "sqlite:tessary-desktop.db";

// Columns added after the first schema. Adding them fails harmlessly on every start after the
// first, since they already exist.
const ADDED_FRAME_COLUMNS = [
  "section_name TEXT",
  "x REAL",
  "y REAL",
  "width REAL",
  "height REAL",
  "status TEXT DEFAULT 'active'",
];

/** Connection settings and missing frame columns; never fails as a whole. */
export async function prepareLibraryConnection(db: SqlDatabase): Promise<void> {
  try {
    await db.execute("PRAGMA busy_timeout = 5000");
    await db.execute("PRAGMA journal_mode = WAL");
  } catch {
    // The library still works without them, only with less patience under contention.
  }
  for (const definition of ADDED_FRAME_COLUMNS) {
    try {
      await db.execute(`ALTER TABLE figma_frames ADD COLUMN ${definition}`);
    } catch {
      // Expected on every start after the first: the column is already there.
    }
  }
}

/**
 * One load per opener, shared by every caller; the connection is prepared once after the load
 * and every caller waits for that too. A failed load stays failed until the page reloads.
 */
export function createLibraryDatabaseOpener(loader: SqlLoader = loadShellDatabase): () => Promise<SqlDatabase> {
  let opening: Promise<SqlDatabase> | undefined;
  return () => {
    opening ??= (async () => {
      const db = await loader(LIBRARY_DATABASE_ADDRESS);
      await prepareLibraryConnection(db);
      return db;
    })();
    return opening;
  };
}

/** The page's library database through the shell's SQL bridge. */
export const openLibraryDatabase: () => Promise<SqlDatabase> = createLibraryDatabaseOpener();
