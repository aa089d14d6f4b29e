import Database from "better-sqlite3";
import type { IndexedFilePayload } from "../indexing/indexed-file";
import type { SqlDatabase } from "../native/sql";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { holdWriteLock } from "../test-support/sqlite-database";
import { createSqliteLibrary, type SqliteLibrary } from "../test-support/sqlite-library";
import { createSqlLibraryRepository } from "./sql-library-repository";
import { saveStatements } from "./sql-save-statements";

const W = "workspace-42";
const F = "file-workspace-42-key";
const FIRST = "2025-03-01T10:00:00.000Z";
const SECOND = "2025-03-01T11:00:00.000Z";

let now = FIRST;
let library: SqliteLibrary;

beforeEach(() => {
  now = FIRST;
  library = createSqliteLibrary({ workspaceId: () => W, now: () => now });
});

afterEach(() => library.dispose());

const frames = (...ids: string[]) => ids.map((id) => indexedFrame(id));
const twoPages = () =>
  indexedFile("key", [
    indexedPage("0:1", frames("1:1", "1:2", "1:3"), { sortOrder: 0 }),
    indexedPage("0:2", frames("2:1", "2:2"), { sortOrder: 1 }),
  ]);

async function saveAt(at: string, payload: IndexedFilePayload): Promise<string> {
  now = at;
  return library.repository.saveIndexedFile(payload);
}

function frameStatuses(): Record<string, string> {
  const rows = library.rows<{ figma_node_id: string; status: string }>(
    "SELECT figma_node_id, status FROM figma_frames ORDER BY figma_node_id",
  );
  return Object.fromEntries(rows.map((row) => [row.figma_node_id, row.status]));
}

function fileRow() {
  return library.rows<Record<string, unknown>>("SELECT * FROM figma_files")[0];
}

describe("saveIndexedFile", () => {
  it("writes the workspace, file, page and frame rows of a payload and gives the file row id", async () => {
    const payload = indexedFile(
      "key",
      [
        indexedPage("0:1", [
          indexedFrame("1:1", {
            name: "Checkout",
            textContent: "Pay now",
            tags: ["checkout", "cart"],
            thumbDataUrl: "data:image/png;base64,AAAA",
            parentId: "5:5",
            sectionName: "Flows",
            x: -120,
            y: 40,
            width: 390,
            height: 844,
            sortOrder: 7,
          }),
        ], { frameCount: 9, name: "Cart" }),
      ],
      { file: { key: "key", name: "Shop", url: "u", coverThumbDataUrl: "data:image/png;base64,CCCC" } },
    );

    expect(await saveAt(FIRST, payload)).toBe(F);

    expect(library.rows("SELECT * FROM workspaces")).toEqual([
      { id: W, name: "Local Design Memory", created_at: FIRST, updated_at: FIRST },
    ]);
    expect(fileRow()).toEqual({
      id: F,
      workspace_id: W,
      figma_file_key: "key",
      name: "Shop",
      cover_thumb_path: "data:image/png;base64,CCCC",
      last_indexed_at: FIRST,
      last_seen_version: null,
      total_pages: 1,
      total_frames: 1,
      sync_status: "synced",
      created_at: FIRST,
      updated_at: FIRST,
    });
    expect(library.rows("SELECT * FROM figma_pages")).toEqual([
      {
        id: `${F}-0:1`,
        file_id: F,
        figma_page_id: "0:1",
        name: "Cart",
        sort_order: 0,
        frame_count: 9,
        created_at: FIRST,
        updated_at: FIRST,
      },
    ]);
    expect(library.rows("SELECT * FROM figma_frames")).toEqual([
      {
        id: `${F}-1:1`,
        file_id: F,
        page_id: `${F}-0:1`,
        figma_node_id: "1:1",
        name: "Checkout",
        frame_type: "FRAME",
        search_text: "Pay now",
        tags: '["checkout","cart"]',
        thumb_path: "data:image/png;base64,AAAA",
        image_path: null,
        figma_url: "https://www.figma.com/file/key?node-id=1-1",
        node_hash: "hash-1:1",
        parent_node_id: "5:5",
        sort_order: 7,
        created_at: FIRST,
        updated_at: FIRST,
        last_indexed_at: FIRST,
        section_name: "Flows",
        x: -120,
        y: 40,
        width: 390,
        height: 844,
        status: "active",
      },
    ]);
  });

  it("fills in what a payload leaves out: empty text and tags, placeholder, nulls, position in page", async () => {
    const bare = (id: string) => {
      const frame: Partial<ReturnType<typeof indexedFrame>> = indexedFrame(id);
      for (const field of ["textContent", "tags", "hash", "parentId", "sortOrder", "searchTokens"] as const) delete frame[field];
      return frame as ReturnType<typeof indexedFrame>;
    };
    await saveAt(FIRST, indexedFile("key", [indexedPage("0:1", [bare("1:1"), bare("12:34")])]));

    expect(
      library.rows("SELECT figma_node_id, search_text, tags, thumb_path, node_hash, parent_node_id, section_name, x, sort_order FROM figma_frames ORDER BY sort_order"),
    ).toEqual([
      { figma_node_id: "1:1", search_text: "", tags: "[]", thumb_path: "linear-gradient(135deg, #c4b5fd, #111827 72%)", node_hash: null, parent_node_id: null, section_name: null, x: null, sort_order: 0 },
      { figma_node_id: "12:34", search_text: "", tags: "[]", thumb_path: "linear-gradient(135deg, #6ee7b7, #111827 72%)", node_hash: null, parent_node_id: null, section_name: null, x: null, sort_order: 1 },
    ]);
    expect(library.rows("SELECT frame_count FROM figma_pages")).toEqual([{ frame_count: 2 }]);
  });

  it("saving the same payload twice leaves one copy of every row, created anew by the second save", async () => {
    await saveAt(FIRST, twoPages());
    await saveAt(SECOND, twoPages());

    expect(library.rows("SELECT id, total_pages, total_frames, created_at, updated_at FROM figma_files")).toEqual([
      { id: F, total_pages: 2, total_frames: 5, created_at: SECOND, updated_at: SECOND },
    ]);
    expect(library.rows("SELECT COUNT(*) AS n FROM figma_pages")).toEqual([{ n: 2 }]);
    expect(library.rows("SELECT COUNT(*) AS n FROM figma_frames WHERE status = 'active'")).toEqual([{ n: 5 }]);
    expect(await library.repository.listActiveFrames()).toHaveLength(5);
  });

  it("marks a frame missing from a full save as stale, stops listing it and counts the rest", async () => {
    await saveAt(FIRST, indexedFile("key", [indexedPage("0:1", frames("A", "B", "C"))]));
    await saveAt(SECOND, indexedFile("key", [indexedPage("0:1", frames("A", "B"))]));

    expect(frameStatuses()).toEqual({ A: "active", B: "active", C: "stale" });
    expect(library.rows("SELECT updated_at FROM figma_frames WHERE figma_node_id = 'C'")).toEqual([{ updated_at: SECOND }]);
    expect((await library.repository.listActiveFrames()).map((f) => f.figmaNodeId).sort()).toEqual(["A", "B"]);
    expect(fileRow()).toMatchObject({ total_frames: 2, total_pages: 1 });
    expect((await library.repository.listPages())[0].indexedFrameCount).toBe(2);
  });

  it("marks every frame stale when a full save carries no frames at all", async () => {
    await saveAt(FIRST, twoPages());
    await saveAt(SECOND, indexedFile("key", [indexedPage("0:1", []), indexedPage("0:2", [])]));

    expect(Object.values(frameStatuses())).toEqual(Array(5).fill("stale"));
    expect(fileRow()).toMatchObject({ total_frames: 0, total_pages: 2 });
  });

  it("marks stale a frame that a full save no longer lists on any page", async () => {
    await saveAt(FIRST, twoPages());
    await saveAt(SECOND, indexedFile("key", [indexedPage("0:1", frames("1:1", "1:2", "1:3"))]));

    expect(frameStatuses()).toMatchObject({ "2:1": "stale", "2:2": "stale", "1:1": "active" });
    // The page row of 0:2 stays: only frames go stale.
    expect(fileRow()).toMatchObject({ total_pages: 2, total_frames: 3 });
  });

  it("lets a partial save of page 2 leave page 1 alone and mark only page 2's missing frames stale", async () => {
    await saveAt(FIRST, twoPages());
    await saveAt(
      SECOND,
      indexedFile(
        "key",
        [indexedPage("0:1", [], { name: "Renamed in Figma" }), indexedPage("0:2", frames("2:1"), { sortOrder: 1 })],
        { partial: true },
      ),
    );

    expect(frameStatuses()).toEqual({ "1:1": "active", "1:2": "active", "1:3": "active", "2:1": "active", "2:2": "stale" });
    expect(library.rows("SELECT name, frame_count, updated_at FROM figma_pages ORDER BY sort_order")).toEqual([
      { name: "Page 0:1", frame_count: 3, updated_at: FIRST },
      { name: "Page 0:2", frame_count: 1, updated_at: SECOND },
    ]);
    expect(library.rows("SELECT updated_at FROM figma_frames WHERE figma_node_id = '1:1'")).toEqual([{ updated_at: FIRST }]);
    expect(fileRow()).toMatchObject({ total_pages: 2, total_frames: 4 });
  });

  it.each([
    ["the count the payload knows", { frameCount: 12 }, 12],
    ["0 when the payload knows none", {}, 0],
  ])("gives a never-indexed page of a partial save a placeholder row with %s", async (_case, page, frameCount) => {
    await saveAt(FIRST, indexedFile("key", [indexedPage("0:1", frames("1:1"))]));
    await saveAt(
      SECOND,
      indexedFile("key", [indexedPage("0:1", frames("1:1")), indexedPage("0:9", [], { sortOrder: 4, ...page })], {
        partial: true,
      }),
    );

    const pages = await library.repository.listPages();
    expect(pages.map((p) => [p.figmaPageId, p.frameCount, p.indexedFrameCount])).toEqual([
      ["0:1", 1, 1],
      ["0:9", frameCount, 0],
    ]);
    expect(fileRow()).toMatchObject({ total_pages: 2, total_frames: 1 });
  });

  it("marks and counts only the saved file's frames when other files' row ids begin the same", async () => {
    // "key-2"'s frame ids start with "file-workspace-42-key-", as "key"'s do.
    for (const key of ["key", "key-2", "key.1"]) {
      await saveAt(FIRST, indexedFile(key, [indexedPage("0:1", frames("A", "B"))]));
    }
    const statuses = () =>
      library
        .rows<{ file_id: string; figma_node_id: string; status: string }>(
          "SELECT file_id, figma_node_id, status FROM figma_frames ORDER BY file_id, figma_node_id",
        )
        .map((row) => `${row.file_id.replace("file-workspace-42-", "")} ${row.figma_node_id} ${row.status}`);
    const totals = () => library.rows("SELECT figma_file_key, total_frames FROM figma_files ORDER BY figma_file_key");

    await saveAt(SECOND, indexedFile("key", [indexedPage("0:1", frames("A"))]));
    expect(statuses()).toEqual([
      "key A active", "key B stale", "key-2 A active", "key-2 B active", "key.1 A active", "key.1 B active",
    ]);
    await saveAt(SECOND, indexedFile("key-2", [indexedPage("0:1", [])]));
    await saveAt(SECOND, indexedFile("key.1", [indexedPage("0:1", frames("B"))], { partial: true }));
    expect(statuses()).toEqual([
      "key A active", "key B stale", "key-2 A stale", "key-2 B stale", "key.1 A stale", "key.1 B active",
    ]);
    expect(totals()).toEqual([
      { figma_file_key: "key", total_frames: 1 },
      { figma_file_key: "key-2", total_frames: 0 },
      { figma_file_key: "key.1", total_frames: 1 },
    ]);
  });

  it.each([
    ["a full save", false],
    ["a partial save", true],
    ["a save without frames", false, true],
  ])("finds the file's frames through the primary key in %s, never reading the whole table", async (_case, partial, empty = false) => {
    await saveAt(FIRST, twoPages());
    const pages = empty ? [indexedPage("0:1", [])] : [indexedPage("0:1", frames("1:1"))];
    const { statements } = saveStatements(indexedFile("key", pages, { partial }), W, SECOND);
    const frameStatements = statements.filter((s) => /^UPDATE figma_frames|FROM figma_frames/.test(s.query));
    expect(frameStatements.length).toBe(2); // the stale marking and the recount
    for (const { query, values = [] } of frameStatements) {
      const named = Object.fromEntries(values.map((value, i) => [i + 1, value]));
      const plan = library.rows<{ detail: string }>(`EXPLAIN QUERY PLAN ${query}`, named).map((row) => row.detail);
      expect(plan.filter((step) => /figma_frames/.test(step))).toEqual([
        expect.stringMatching(/^SEARCH (figma_frames|fr) USING INDEX sqlite_autoindex_figma_frames_1 \(id>\? AND id<\?\)/),
      ]);
    }
  });

  it("only a partial save that is exactly true counts as partial", async () => {
    await saveAt(FIRST, twoPages());
    const notReallyPartial = { ...indexedFile("key", [indexedPage("0:1", frames("1:1"))]), partial: "true" };
    await saveAt(SECOND, notReallyPartial as unknown as IndexedFilePayload);

    expect(frameStatuses()).toMatchObject({ "1:1": "active", "1:2": "stale", "2:1": "stale" });
  });

  it("marks frames stale correctly when a file has more frames than a statement takes parameters", async () => {
    const count = 33_000;
    const database = await library.database();
    // The frame list is beyond what this connection binds in one statement.
    expect(() =>
      database.connection.prepare(`SELECT 1 WHERE 1 NOT IN (${Array.from({ length: count }, () => "?").join(",")})`),
    ).toThrow(/too many SQL variables/);
    const many = (n: number) => Array.from({ length: n }, (_, i) => indexedFrame(`1:${i}`));

    await saveAt(FIRST, indexedFile("key", [indexedPage("0:1", many(count))]));
    await saveAt(SECOND, indexedFile("key", [indexedPage("0:1", many(count - 1))]));
    await saveAt("2025-03-01T12:00:00.000Z", indexedFile("key", [indexedPage("0:1", many(count - 3))], { partial: true }));

    expect(library.rows("SELECT status, updated_at, COUNT(*) AS n FROM figma_frames GROUP BY status, updated_at ORDER BY n")).toEqual([
      { status: "stale", updated_at: "2025-03-01T12:00:00.000Z", n: 3 },
      { status: "active", updated_at: "2025-03-01T12:00:00.000Z", n: count - 3 },
    ]);
    expect(fileRow()).toMatchObject({ total_frames: count - 3 });
  });

  it("writes nothing of a save that fails part-way", async () => {
    await saveAt(FIRST, twoPages());
    const broken = indexedFile("key", [indexedPage("0:1", frames("1:1")), indexedPage("0:2", [indexedFrame("2:1", { name: null as unknown as string })])]);

    await expect(saveAt(SECOND, broken)).rejects.toThrow(/NOT NULL/);

    expect(library.rows("SELECT DISTINCT updated_at FROM figma_frames")).toEqual([{ updated_at: FIRST }]);
    expect(fileRow()).toMatchObject({ updated_at: FIRST, total_frames: 5 });
  });
});

describe("the write queue", () => {
  /** The library database with every batch announced, and held open for a moment. */
  function announcingDatabase(events: string[]) {
    let batches = 0;
    return async (): Promise<SqlDatabase> => {
      const db = await library.database();
      return {
        ...db,
        batch: async (statements) => {
          const n = (batches += 1);
          events.push(`start ${n}`);
          try {
            await new Promise((resolve) => setTimeout(resolve, 20));
            return await db.batch(statements);
          } finally {
            events.push(`end ${n}`);
          }
        },
      };
    };
  }

  it("runs two saves started together one after the other, whether or not the first succeeds", async () => {
    const events: string[] = [];
    const repository = createSqlLibraryRepository({ open: announcingDatabase(events), workspaceId: () => W, now: () => now });
    const failing = indexedFile("key", [indexedPage("0:1", [indexedFrame("1:1", { name: null as unknown as string })])]);

    const first = repository.saveIndexedFile(failing);
    const second = repository.saveIndexedFile(twoPages());

    await expect(first).rejects.toThrow(/NOT NULL/);
    await expect(second).resolves.toBe(F);
    expect(events).toEqual(["start 1", "end 1", "start 2", "end 2"]);
    expect(fileRow()).toMatchObject({ total_frames: 5 });
  });
});

describe("saving while another connection holds the write lock", () => {
  let lock: { release(): void } | undefined;
  afterEach(() => lock?.release());

  async function lockedLibrary(onPause: (milliseconds: number, pauses: number[]) => void) {
    const pauses: number[] = [];
    const repository = createSqlLibraryRepository({
      open: async () => library.database(),
      workspaceId: () => W,
      now: () => now,
      sleep: async (milliseconds) => {
        pauses.push(milliseconds);
        onPause(milliseconds, pauses);
      },
    });
    // Without the five-second busy wait, each attempt meets the lock at once.
    await (await library.database()).execute("PRAGMA busy_timeout = 0");
    lock = holdWriteLock(library.file);
    return { repository, pauses };
  }

  it("retries and then saves once the lock is gone", async () => {
    const { repository, pauses } = await lockedLibrary((_ms, pauses) => {
      if (pauses.length === 2) lock?.release();
    });

    await expect(repository.saveIndexedFile(twoPages())).resolves.toBe(F);

    expect(pauses).toEqual([250, 500]);
    expect(fileRow()).toMatchObject({ total_frames: 5 });
  });

  it("gives up with \"database is locked\" after the last retry of the last attempt", async () => {
    const { repository, pauses } = await lockedLibrary(() => undefined);

    await expect(repository.saveIndexedFile(twoPages())).rejects.toThrow("database is locked");

    const statementPauses = [250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250];
    expect(pauses).toEqual([
      ...statementPauses, 150,
      ...statementPauses, 300,
      ...statementPauses, 450,
      ...statementPauses, 600,
      ...statementPauses, 750,
      ...statementPauses,
    ]);
    lock?.release();
    const check = new Database(library.file);
    expect(check.prepare("SELECT COUNT(*) AS n FROM figma_files").get()).toEqual({ n: 0 });
    check.close();
  });
});
