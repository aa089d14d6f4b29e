import type { ExecuteResult, SqlDatabase, SqlValue } from "../native/sql";

// Contention on the library database shows up as "database is locked" from the bridge. Single
// statements and whole saves are retried with growing pauses; every other failure propagates
// at once.

export type Sleep = (milliseconds: number) => Promise<void>;

export const realSleep: Sleep = (milliseconds) => new Promise((resolve) => setTimeout(resolve, milliseconds));

export const STATEMENT_ATTEMPTS = 10;
export const STATEMENT_PAUSE_STEP_MS = 250;
export const SAVE_ATTEMPTS = 6;
export const SAVE_PAUSE_STEP_MS = 150;

export function isDatabaseLocked(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text.toLowerCase().includes("database is locked");
}

/** Runs `work` up to `attempts` times; after the k-th locked failure waits k × `pauseStep` ms. */
export async function retryWhileLocked<T>(
  work: () => Promise<T>,
  attempts: number,
  pauseStep: number,
  sleep: Sleep = realSleep,
): Promise<T> {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await work();
    } catch (error) {
      if (attempt >= attempts || !isDatabaseLocked(error)) throw error;
      await sleep(pauseStep * attempt);
    }
  }
}

export function executeWithRetry(
  db: SqlDatabase,
  query: string,
  values: SqlValue[] = [],
  sleep: Sleep = realSleep,
): Promise<ExecuteResult> {
  return retryWhileLocked(() => db.execute(query, values), STATEMENT_ATTEMPTS, STATEMENT_PAUSE_STEP_MS, sleep);
}

export type SerializedWrite = <T>(write: () => Promise<T>) => Promise<T>;

/**
 * A write queue: each write starts only after the previous one has ended, however it ended,
 * and a whole write is started again on "database is locked".
 */
export function createWriteQueue(sleep: Sleep = realSleep): SerializedWrite {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(write: () => Promise<T>): Promise<T> => {
    const run = tail.then(() => retryWhileLocked(write, SAVE_ATTEMPTS, SAVE_PAUSE_STEP_MS, sleep));
    tail = run.catch(() => undefined);
    return run;
  };
}

/** The page's one write queue, shared by every save. */
export const runSerializedWrite: SerializedWrite = createWriteQueue();
