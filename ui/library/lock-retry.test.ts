import { holdWriteLock } from "../test-support/sqlite-database";
import { createSqliteLibrary, type SqliteLibrary } from "../test-support/sqlite-library";
import { createWriteQueue, executeWithRetry, isDatabaseLocked } from "./lock-retry";

describe("isDatabaseLocked", () => {
  it.each([
    [new Error("database is locked"), true],
    [new Error("SQLITE_BUSY: Database Is Locked (5)"), true],
    ["error returned from database: database is locked", true],
    [new Error("database table is locked"), false],
    [new Error("no such table: figma_frames"), false],
  ])("tells %s → %s", (error, locked) => {
    expect(isDatabaseLocked(error)).toBe(locked);
  });
});

describe("executeWithRetry", () => {
  let library: SqliteLibrary;
  let lock: { release(): void } | undefined;

  beforeEach(async () => {
    library = createSqliteLibrary();
    await (await library.database()).execute("PRAGMA busy_timeout = 0");
    lock = holdWriteLock(library.file);
  });

  afterEach(async () => {
    lock?.release();
    await library.dispose();
  });

  const insert = "INSERT INTO search_events (id, query, result_count, created_at) VALUES ($1, $2, $3, $4)";

  it("waits 250 ms more after each locked attempt until the statement goes through", async () => {
    const pauses: number[] = [];
    const db = await library.database();

    await executeWithRetry(db, insert, ["s1", "q", 0, "t"], async (ms) => {
      pauses.push(ms);
      if (pauses.length === 3) lock!.release();
    });

    expect(pauses).toEqual([250, 500, 750]);
    expect(library.rows("SELECT id FROM search_events")).toEqual([{ id: "s1" }]);
  });

  it("gives up on the tenth locked attempt", async () => {
    const pauses: number[] = [];
    await expect(
      executeWithRetry(await library.database(), insert, ["s1", "q", 0, "t"], async (ms) => void pauses.push(ms)),
    ).rejects.toThrow("database is locked");
    expect(pauses).toEqual([250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250]);
  });

  it("passes any other failure on at once", async () => {
    const pauses: number[] = [];
    await expect(
      executeWithRetry(await library.database(), "INSERT INTO nowhere VALUES ($1)", [1], async (ms) => void pauses.push(ms)),
    ).rejects.toThrow(/no such table/);
    expect(pauses).toEqual([]);
  });
});

describe("runSerializedWrite", () => {
  /** A write that meets a locked database `times` times before it succeeds. */
  function lockedWrite(times: number) {
    let attempts = 0;
    return {
      attempts: () => attempts,
      run: async () => {
        attempts += 1;
        if (attempts <= times) throw new Error("database is locked");
        return "saved";
      },
    };
  }

  it.each([
    [0, "saved", []],
    [2, "saved", [150, 300]],
    [5, "saved", [150, 300, 450, 600, 750]],
    [6, "database is locked", [150, 300, 450, 600, 750]],
  ])("starts a write locked %i times again with growing pauses", async (times, outcome, expectedPauses) => {
    const pauses: number[] = [];
    const queue = createWriteQueue(async (ms) => void pauses.push(ms));
    const write = lockedWrite(times);

    const result = await queue(write.run).catch((error: Error) => error.message);

    expect(result).toBe(outcome);
    expect(pauses).toEqual(expectedPauses);
    expect(write.attempts()).toBe(Math.min(times + 1, 6));
  });

  it("passes any other failure on at once and hands over to the next write", async () => {
    const pauses: number[] = [];
    const queue = createWriteQueue(async (ms) => void pauses.push(ms));
    const order: string[] = [];

    const first = queue(async () => {
      order.push("first");
      throw new Error("disk I/O error");
    });
    const second = queue(async () => {
      order.push("second");
      return 2;
    });

    await expect(first).rejects.toThrow("disk I/O error");
    await expect(second).resolves.toBe(2);
    expect(order).toEqual(["first", "second"]);
    expect(pauses).toEqual([]);
  });
});
