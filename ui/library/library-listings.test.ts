import type { SqlDatabase } from "../native/sql";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { createSqliteLibrary, type SqliteLibrary } from "../test-support/sqlite-library";
import { createSqlLibraryRepository } from "./sql-library-repository";

let workspace = "workspace-a";
let now = "2025-01-01T00:00:00.000Z";
let library: SqliteLibrary;

beforeEach(() => {
  workspace = "workspace-a";
  library = createSqliteLibrary({ workspaceId: () => workspace, now: () => now });
});

afterEach(() => library.dispose());

async function save(at: string, key: string, pages = [indexedPage("0:1", [indexedFrame("1:1")])]) {
  now = at;
  return library.repository.saveIndexedFile(indexedFile(key, pages));
}

describe("listings", () => {
  it("list files of the current workspace only, most recently updated first", async () => {
    await save("2025-01-01T00:00:00.000Z", "old");
    await save("2025-01-03T00:00:00.000Z", "new");
    workspace = "workspace-b";
    await save("2025-01-05T00:00:00.000Z", "elsewhere");
    workspace = "workspace-a";

    const files = await library.repository.listFiles();

    expect(files.map((f) => f.figmaFileKey)).toEqual(["new", "old"]);
    expect(files[0]).toEqual({
      id: "file-workspace-a-new",
      workspaceId: "workspace-a",
      figmaFileKey: "new",
      name: "File new",
      coverThumbPath: null,
      lastIndexedAt: "2025-01-03T00:00:00.000Z",
      totalPages: 1,
      totalFrames: 1,
      syncStatus: "synced",
      updatedAt: "2025-01-03T00:00:00.000Z",
    });
  });

  it("list pages by file, newest file first, then by sort order, with their active frame counts", async () => {
    await save("2025-01-01T00:00:00.000Z", "old", [
      indexedPage("0:2", [indexedFrame("2:1")], { sortOrder: 2 }),
      indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")], { sortOrder: 1, frameCount: 7 }),
    ]);
    await save("2025-01-02T00:00:00.000Z", "new", [indexedPage("0:1", [], { sortOrder: 0 })]);

    const pages = await library.repository.listPages();

    expect(pages.map((p) => [p.fileName, p.name, p.frameCount, p.indexedFrameCount])).toEqual([
      ["File new", "Page 0:1", 0, 0],
      ["File old", "Page 0:1", 7, 2],
      ["File old", "Page 0:2", 1, 1],
    ]);
    expect(pages[1]).toEqual({
      id: "file-workspace-a-old-0:1",
      fileId: "file-workspace-a-old",
      figmaPageId: "0:1",
      name: "Page 0:1",
      sortOrder: 1,
      frameCount: 7,
      indexedFrameCount: 2,
      fileName: "File old",
      updatedAt: "2025-01-01T00:00:00.000Z",
    });
  });

  it("keep the pages of two files updated at the same moment together", async () => {
    const pages = [indexedPage("0:1", [], { sortOrder: 0 }), indexedPage("0:2", [], { sortOrder: 1 })];
    await save("2025-01-01T00:00:00.000Z", "a", pages);
    await save("2025-01-01T00:00:00.000Z", "b", pages);

    const listed = (await library.repository.listPages()).map((p) => p.fileName);
    expect(listed).toEqual(["File a", "File a", "File b", "File b"]);
  });

  it("list active frames newest first with their file and page names, in page and frame order within a save", async () => {
    await save("2025-01-01T00:00:00.000Z", "old", [indexedPage("0:1", [indexedFrame("9:9", { tags: ["x", "y"] })])]);
    await save("2025-01-02T00:00:00.000Z", "new", [
      indexedPage("0:2", [indexedFrame("2:2", { sortOrder: 1 }), indexedFrame("2:1", { sortOrder: 0 })], { sortOrder: 1, name: "Second" }),
      indexedPage("0:1", [indexedFrame("1:1")], { sortOrder: 0, name: "First" }),
    ]);

    const frames = await library.repository.listActiveFrames();

    expect(frames.map((f) => [f.fileName, f.pageName, f.figmaNodeId])).toEqual([
      ["File new", "First", "1:1"],
      ["File new", "Second", "2:1"],
      ["File new", "Second", "2:2"],
      ["File old", "Page 0:1", "9:9"],
    ]);
    expect(frames[3]).toMatchObject({ tags: ["x", "y"], status: "active", imagePath: null, lastIndexedAt: "2025-01-01T00:00:00.000Z" });
  });

  it("leave out frames whose page row is gone, frames of other workspaces, and frames without a status only when stale", async () => {
    await save("2025-01-01T00:00:00.000Z", "a", [indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2"), indexedFrame("1:3")])]);
    workspace = "workspace-b";
    await save("2025-01-01T00:00:00.000Z", "b");
    workspace = "workspace-a";
    const db = await library.database();
    db.connection.exec(`
      UPDATE figma_frames SET status = NULL WHERE figma_node_id = '1:2' AND file_id = 'file-workspace-a-a';
      UPDATE figma_frames SET page_id = 'no-such-page' WHERE figma_node_id = '1:3';
    `);
    // Rows changed behind the repository's back: list them through a repository of its own.
    const fresh = createSqlLibraryRepository({ open: library.database, workspaceId: () => "workspace-a" });
    const frames = await fresh.listActiveFrames();

    expect(frames.map((f) => [f.figmaNodeId, f.status])).toEqual([
      ["1:1", "active"],
      ["1:2", "active"],
    ]);
    expect((await fresh.listPages())[0].indexedFrameCount).toBe(2);
  });

  it("fail as a whole when stored tags are not JSON", async () => {
    await save("2025-01-01T00:00:00.000Z", "a");
    (await library.database()).connection.exec("UPDATE figma_frames SET tags = '[oops'");
    const fresh = createSqlLibraryRepository({ open: library.database, workspaceId: () => "workspace-a" });

    await expect(fresh.listActiveFrames()).rejects.toThrow(SyntaxError);
  });

  it("read empty tags as an empty list", async () => {
    await save("2025-01-01T00:00:00.000Z", "a");
    (await library.database()).connection.exec("UPDATE figma_frames SET tags = ''");
    const fresh = createSqlLibraryRepository({ open: library.database, workspaceId: () => "workspace-a" });

    expect((await fresh.listActiveFrames())[0].tags).toEqual([]);
  });
});

describe("listed frames kept between keystrokes", () => {
  it("are listed again after every save, delete and clear", async () => {
    const ids = async () => (await library.repository.listActiveFrames()).map((f) => f.figmaNodeId);
    await save("2025-01-01T00:00:00.000Z", "a");
    expect(await ids()).toEqual(["1:1"]);

    await save("2025-01-02T00:00:00.000Z", "a", [indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")])]);
    expect(await ids()).toEqual(["1:1", "1:2"]);

    await library.repository.deletePage("file-workspace-a-a-0:1");
    expect(await ids()).toEqual([]);

    await save("2025-01-03T00:00:00.000Z", "b");
    expect(await ids()).toEqual(["1:1"]);
    await library.repository.deleteFile("file-workspace-a-b");
    expect(await ids()).toEqual([]);

    await save("2025-01-04T00:00:00.000Z", "c");
    expect(await ids()).toEqual(["1:1"]);
    await library.repository.clearLibrary();
    expect(await ids()).toEqual([]);
  });

  it("are listed for the workspace of the moment", async () => {
    await save("2025-01-01T00:00:00.000Z", "a");
    expect(await library.repository.listActiveFrames()).toHaveLength(1);
    workspace = "workspace-b";
    expect(await library.repository.listActiveFrames()).toHaveLength(0);
  });

  it("are not kept from a listing that overlapped a save", async () => {
    await save("2025-01-01T00:00:00.000Z", "a");
    let holdSelect: (() => void) | undefined;
    const open = async (): Promise<SqlDatabase> => {
      const db = await library.database();
      return {
        ...db,
        select: async (query, values) => {
          const rows = await db.select(query, values);
          if (holdSelect === undefined && query.includes("FROM figma_frames fr")) {
            await new Promise<void>((resolve) => (holdSelect = resolve));
          }
          return rows as never;
        },
      };
    };
    const repository = createSqlLibraryRepository({ open, workspaceId: () => "workspace-a", now: () => now });

    const overlapping = repository.listActiveFrames();
    await vi.waitFor(() => expect(holdSelect).toBeDefined());
    now = "2025-01-02T00:00:00.000Z";
    await repository.saveIndexedFile(indexedFile("a", [indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")])]));
    holdSelect!();

    expect(await overlapping).toHaveLength(1);
    expect(await repository.listActiveFrames()).toHaveLength(2);
  });

  it("are read once for callers that ask while a listing is being read, and again after a failed read", async () => {
    await save("2025-01-01T00:00:00.000Z", "a");
    let reads = 0;
    let failNext = false;
    const open = async (): Promise<SqlDatabase> => {
      const db = await library.database();
      return {
        ...db,
        select: async (query, values) => {
          if (query.includes("FROM figma_frames fr")) {
            reads += 1;
            if (failNext) {
              failNext = false;
              throw new Error("disk I/O error");
            }
          }
          return (await db.select(query, values)) as never;
        },
      };
    };
    const repository = createSqlLibraryRepository({ open, workspaceId: () => "workspace-a", now: () => now });

    failNext = true;
    const failing = await Promise.allSettled([repository.listActiveFrames(), repository.listActiveFrames()]);
    expect(failing.map((outcome) => outcome.status)).toEqual(["rejected", "rejected"]);
    expect(reads).toBe(1);
    const [first, second] = await Promise.all([repository.listActiveFrames(), repository.listActiveFrames()]);
    expect(reads).toBe(2);
    expect(first).toHaveLength(1);
    expect(second[0]).toBe(first[0]);
  });

  it("are shared read-only", async () => {
    await save("2025-01-01T00:00:00.000Z", "a");
    const [frame] = await library.repository.listActiveFrames();
    expect(Object.isFrozen(frame) && Object.isFrozen(frame.tags)).toBe(true);
  });
});
