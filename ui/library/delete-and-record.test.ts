import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { createSqliteLibrary, type SqliteLibrary } from "../test-support/sqlite-library";

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;
const SAVED = "2025-02-01T00:00:00.000Z";
const LATER = "2025-02-02T00:00:00.000Z";

let workspace = "workspace-a";
let now = SAVED;
let library: SqliteLibrary;

beforeEach(async () => {
  workspace = "workspace-a";
  now = SAVED;
  library = createSqliteLibrary({ workspaceId: () => workspace, now: () => now });
  await library.repository.saveIndexedFile(
    indexedFile("key", [
      indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")]),
      indexedPage("0:2", [indexedFrame("2:1")], { sortOrder: 1 }),
    ]),
  );
  now = LATER;
});

afterEach(() => library.dispose());

const F = "file-workspace-a-key";
const count = (table: string) => library.rows<{ n: number }>(`SELECT COUNT(*) AS n FROM ${table}`)[0].n;

describe("deletePage", () => {
  it("deletes one of two pages with its frames and recounts the file", async () => {
    await library.repository.deletePage(`${F}-0:1`);

    expect(library.rows("SELECT figma_node_id FROM figma_frames")).toEqual([{ figma_node_id: "2:1" }]);
    expect(library.rows("SELECT total_pages, total_frames, updated_at FROM figma_files")).toEqual([
      { total_pages: 1, total_frames: 1, updated_at: LATER },
    ]);
  });

  it("deletes the file row with its last page", async () => {
    await library.repository.deletePage(`${F}-0:1`);
    await library.repository.deletePage(`${F}-0:2`);

    expect([count("figma_files"), count("figma_pages"), count("figma_frames")]).toEqual([0, 0, 0]);
    expect(await library.repository.listFiles()).toEqual([]);
  });

  it("changes nothing for a page that does not exist", async () => {
    await library.repository.deletePage(`${F}-9:9`);

    expect(library.rows("SELECT total_pages, total_frames, updated_at FROM figma_files")).toEqual([
      { total_pages: 2, total_frames: 3, updated_at: SAVED },
    ]);
  });
});

describe("deleteFile", () => {
  it("deletes the file's frames, pages and row and nothing of other files", async () => {
    await library.repository.saveIndexedFile(indexedFile("other", [indexedPage("0:1", [indexedFrame("1:1")])]));

    await library.repository.deleteFile(F);

    expect(library.rows("SELECT DISTINCT file_id FROM figma_frames UNION SELECT DISTINCT file_id FROM figma_pages")).toEqual([
      { file_id: "file-workspace-a-other" },
    ]);
    expect((await library.repository.listFiles()).map((f) => f.id)).toEqual(["file-workspace-a-other"]);
  });
});

describe("clearLibrary", () => {
  it("empties the workspace's library and both logs, and keeps other workspaces and the workspace row", async () => {
    workspace = "workspace-b";
    await library.repository.saveIndexedFile(indexedFile("theirs", [indexedPage("0:1", [indexedFrame("1:1")])]));
    workspace = "workspace-a";
    await library.repository.recordSearchEvent("login", 2);
    await library.repository.recordSyncJob("synced");

    await library.repository.clearLibrary();

    expect(library.rows("SELECT id FROM figma_files")).toEqual([{ id: "file-workspace-b-theirs" }]);
    expect(library.rows("SELECT DISTINCT file_id FROM figma_pages")).toEqual([{ file_id: "file-workspace-b-theirs" }]);
    expect(library.rows("SELECT DISTINCT file_id FROM figma_frames")).toEqual([{ file_id: "file-workspace-b-theirs" }]);
    expect([count("search_events"), count("sync_jobs")]).toEqual([0, 0]);
    expect(library.rows("SELECT id FROM workspaces ORDER BY id")).toEqual([{ id: "workspace-a" }, { id: "workspace-b" }]);
  });
});

describe("recording", () => {
  it("records a search with the text exactly as typed", async () => {
    await library.repository.recordSearchEvent("  Login Flow ", 0);

    const [event] = library.rows<Record<string, string>>("SELECT * FROM search_events");
    expect(event).toMatchObject({ query: "  Login Flow ", result_count: 0, created_at: LATER });
    expect(event.id.slice(0, 7)).toBe("search-");
    expect(event.id.slice(7)).toMatch(UUID);
  });

  it.each([
    ["checking", 15, null],
    ["indexing", 55, null],
    ["synced", undefined, LATER],
  ])("records a %s sync job", async (status, progress, finishedAt) => {
    await library.repository.recordSyncJob(status, progress);

    const [job] = library.rows<Record<string, unknown>>("SELECT * FROM sync_jobs");
    expect(job).toEqual({
      id: expect.stringMatching(/^sync-/),
      file_id: null,
      job_type: "mock-sync",
      status,
      progress: progress ?? 100,
      error_message: null,
      started_at: LATER,
      finished_at: finishedAt,
      created_at: LATER,
    });
    expect(String(job.id).slice(5)).toMatch(UUID);
  });

  it("gives every event an id of its own", async () => {
    await Promise.all([1, 2, 3].map((n) => library.repository.recordSearchEvent(`q${n}`, n)));
    expect(library.rows("SELECT DISTINCT id FROM search_events")).toHaveLength(3);
  });
});

describe("columns the application never writes", () => {
  it("stay null", async () => {
    await library.repository.recordSyncJob("synced");
    expect(library.rows("SELECT COUNT(*) AS n FROM figma_files WHERE last_seen_version IS NOT NULL")).toEqual([{ n: 0 }]);
    expect(library.rows("SELECT COUNT(*) AS n FROM figma_frames WHERE image_path IS NOT NULL")).toEqual([{ n: 0 }]);
    expect(library.rows("SELECT COUNT(*) AS n FROM sync_jobs WHERE file_id IS NOT NULL OR error_message IS NOT NULL")).toEqual([
      { n: 0 },
    ]);
  });
});
