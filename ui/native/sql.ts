import { messageText, postToShell, postToShellForParts } from "./shell";

export type SqlValue = string | number | null;
export type SqlRow = Record<string, SqlValue>;

export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

export interface BatchStatement {
  query: string;
  values?: SqlValue[];
}

/**
 * The four operations of the SQL bridge, plus `batch`, which runs a list of statements inside
 * one transaction. The library store talks only to this interface, so its tests can drive it
 * over a real SQLite file without the shell.
 */
export interface SqlDatabase {
  readonly path: string;
  execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>;
  select<T = SqlRow>(query: string, values?: SqlValue[]): Promise<T[]>;
  batch(statements: BatchStatement[]): Promise<ExecuteResult[]>;
  close(): Promise<boolean>;
}

export type SqlLoader = (path: string) => Promise<SqlDatabase>;

/** Loads a database through the shell's SQL bridge ("sqlite:tessary-desktop.db"). */
export const loadShellDatabase: SqlLoader = async (path) => {
  const db = (await postToShell("tessary_sql", { op: "load", db: path })) as string;
  return {
    path: db,
    execute: async (query, values = []) =>
      (await postToShell("tessary_sql", { op: "execute", db, query, values })) as ExecuteResult,
    // A listing can run to hundreds of megabytes: its answer comes in parts.
    select: async <T,>(query: string, values: SqlValue[] = []) =>
      (await postToShellForParts("tessary_sql_parts", "tessary_sql_part", { op: "select", db, query, values })) as T[],
    batch: async (statements) => (await postSqlRequest(batchMessage(db, statements))) as ExecuteResult[],
    close: async () => (await postToShell("tessary_sql", { op: "close", db })) as boolean,
  };
};

/**
 * Sends one SQL bridge message as the body of a request to the shell's own scheme, which carries
 * a save's megabytes as plain bytes. A big message goes as several parts in parallel, which the
 * engine hands over much faster than one big body; the shell joins them, and the part that
 * completes the message carries the answer. The answer is the same as a script message's: the
 * JSON answer, or an Error with the shell's text.
 */
export async function postSqlRequest(message: unknown, partChars = SQL_PART_CHARS): Promise<unknown> {
  const parts = textParts(messageText(message), partChars);
  if (parts.length === 1) return answerOf(await fetch(SQL_REQUEST_PATH, { method: "POST", body: parts[0] }));
  const id = `${Date.now().toString(36)}-${++sentMessages}`;
  const responses = await Promise.all(
    parts.map((body, index) =>
      fetch(`${SQL_REQUEST_PATH}?message=${id}&part=${index}&of=${parts.length}`, { method: "POST", body }),
    ),
  );
  // A refused part is the failure; otherwise exactly one part answers for the whole message.
  const refused = responses.find((response) => !response.ok);
  const answering = refused ?? responses.find((response) => response.status !== 202);
  if (!answering) throw new Error("The SQL bridge did not answer the message");
  return answerOf(answering);
}

async function answerOf(response: Response): Promise<unknown> {
  const text = await response.text();
  if (!response.ok) throw new Error(text);
  return JSON.parse(text);
}

const SQL_REQUEST_PATH = "/__sql";
const SQL_PART_CHARS = 1_000_000;
let sentMessages = 0;

/**
 * A text cut into pieces of at most `size` UTF-16 units (one more where a cut would split a
 * surrogate pair), so each piece is valid text on its own and the pieces' bytes, put back
 * together, are the whole text's.
 */
export function textParts(text: string, size: number): string[] {
  if (!(size >= 1)) throw new RangeError(`A text part holds at least one unit, not ${size}`);
  const parts: string[] = [];
  let start = 0;
  while (text.length - start > size) {
    let end = start + size;
    const before = text.charCodeAt(end - 1);
    if (before >= 0xd800 && before <= 0xdbff) end += 1;
    parts.push(text.slice(start, end));
    start = end;
  }
  parts.push(text.slice(start));
  return parts;
}

/**
 * A batch as the bridge takes it: each statement's text once in `queries`, and each statement
 * naming its text by position there. A save repeats one insert per frame, whose text would
 * otherwise be a fifth of the message.
 */
export function batchMessage(db: string, statements: readonly BatchStatement[]) {
  const queries: string[] = [];
  const positions = new Map<string, number>();
  const numbered = statements.map(({ query, values }) => {
    let position = positions.get(query);
    if (position === undefined) {
      position = queries.length;
      queries.push(query);
      positions.set(query, position);
    }
    return { query: position, values: values ?? [] };
  });
  return { op: "batch", db, queries, statements: numbered };
}
