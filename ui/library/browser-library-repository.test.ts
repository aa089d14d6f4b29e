import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { MemoryStorage } from "../test-support/memory-storage";
import {
  BROWSER_DOCUMENT_KEY,
  createBrowserDocumentStore,
  HISTORY_WRITE_DELAY_MS,
  type BrowserDocument,
} from "./browser-document";
import { createBrowserLibraryRepository } from "./browser-library-repository";
import type { LibraryRepository } from "./library-repository";

const T1 = "2025-04-01T00:00:00.000Z";
const T2 = "2025-04-02T00:00:00.000Z";

interface Setup {
  repository: LibraryRepository;
  storage: MemoryStorage;
  at(time: string): void;
  stored(): BrowserDocument;
}

function setup(storage: MemoryStorage | null = new MemoryStorage()): Setup {
  let now = T1;
  const documents = createBrowserDocumentStore(() => storage ?? undefined);
  const repository = createBrowserLibraryRepository({
    documents,
    workspaceId: () => "workspace-42",
    now: () => now,
  });
  return {
    repository,
    storage: storage!,
    at: (time) => (now = time),
    stored: () => {
      documents.flush();
      return JSON.parse(storage!.getItem(BROWSER_DOCUMENT_KEY)!);
    },
  };
}

const F = "file-workspace-42-key";
const abc = () => indexedFile("key", [indexedPage("0:1", ["A", "B", "C"].map((id) => indexedFrame(id)))]);
const ab = (extra: Partial<IndexedFilePayload> = {}) =>
  indexedFile("key", [indexedPage("0:1", ["A", "B"].map((id) => indexedFrame(id)))], extra);
const everything = { query: "", fileId: null, pageName: null, offset: 0, limit: 1_000_000 };
const activeFrames = async (s: Setup) => (await s.repository.searchLibrary(everything)).rows;
const nodeIds = async (s: Setup) => (await activeFrames(s)).map((f) => f.figmaNodeId);

describe("the browser fallback store", () => {
  it.each<[string, (s: Setup) => Promise<void>]>([
    [
      "keeps one document under its key, with file records of the local workspace and ids of the current one",
      async (s) => {
        expect(await s.repository.saveIndexedFile(abc())).toBe(F);
        const document = s.stored();
        expect(Object.keys(document)).toEqual(["files", "pages", "frames", "syncJobs", "searchEvents"]);
        expect(document.files).toEqual([
          {
            id: F,
            workspaceId: "local-workspace",
            figmaFileKey: "key",
            name: "File key",
            coverThumbPath: null,
            lastIndexedAt: T1,
            totalPages: 1,
            totalFrames: 3,
            syncStatus: "synced",
            updatedAt: T1,
          },
        ]);
        expect(document.pages[0]).toEqual({
          id: `${F}-0:1`,
          fileId: F,
          figmaPageId: "0:1",
          name: "Page 0:1",
          sortOrder: 0,
          frameCount: 3,
          indexedFrameCount: 3,
          fileName: "File key",
          updatedAt: T1,
        });
        expect(document.frames[0]).toMatchObject({
          id: `${F}-A`,
          pageId: `${F}-0:1`,
          status: "active",
          fileName: "File key",
          pageName: "Page 0:1",
          thumbPath: "linear-gradient(135deg, #6ee7b7, #111827 72%)", // 1 + "A" (65) → 0
          imagePath: null,
          updatedAt: T1,
          lastIndexedAt: T1,
        });
      },
    ],
    [
      "puts the file saved last first and keeps the others in their order",
      async (s) => {
        for (const key of ["one", "two", "three", "one"]) await s.repository.saveIndexedFile(indexedFile(key, []));
        expect((await s.repository.listFiles()).map((f) => f.figmaFileKey)).toEqual(["one", "three", "two"]);
      },
    ],
    [
      "marks frames a save no longer holds stale, stops listing them and counts the payload's frames",
      async (s) => {
        await s.repository.saveIndexedFile(abc());
        s.at(T2);
        await s.repository.saveIndexedFile(ab());
        expect(await nodeIds(s)).toEqual(["A", "B"]);
        expect(s.stored().frames.map((f) => [f.figmaNodeId, f.status, f.updatedAt])).toEqual([
          ["A", "active", T2],
          ["B", "active", T2],
          ["C", "stale", T2],
        ]);
        expect((await s.repository.listFiles())[0].totalFrames).toBe(2);
      },
    ],
    [
      "does not look at partial: pages not in the payload go, and their frames turn stale",
      async (s) => {
        await s.repository.saveIndexedFile(
          indexedFile("key", [indexedPage("0:1", [indexedFrame("1:1")]), indexedPage("0:2", [indexedFrame("2:1")])]),
        );
        await s.repository.saveIndexedFile(indexedFile("key", [indexedPage("0:2", [indexedFrame("2:1")])], { partial: true }));
        expect((await s.repository.listPages()).map((p) => p.figmaPageId)).toEqual(["0:2"]);
        expect(await nodeIds(s)).toEqual(["2:1"]);
      },
    ],
    [
      "gives a page listed without frames a fresh record with no indexed frames",
      async (s) => {
        await s.repository.saveIndexedFile(abc());
        await s.repository.saveIndexedFile(
          indexedFile("key", [indexedPage("0:1", []), indexedPage("0:2", [], { frameCount: 4 })], { partial: true }),
        );
        expect((await s.repository.listPages()).map((p) => [p.figmaPageId, p.frameCount, p.indexedFrameCount])).toEqual([
          ["0:1", 0, 0],
          ["0:2", 4, 0],
        ]);
      },
    ],
    [
      "reads missing lists as empty",
      async (s) => {
        s.storage.setItem(BROWSER_DOCUMENT_KEY, JSON.stringify({ files: [{ id: "x" }] }));
        expect(await s.repository.listPages()).toEqual([]);
        expect(await activeFrames(s)).toEqual([]);
        expect((await s.repository.listFiles()).map((f) => f.id)).toEqual(["x"]);
      },
    ],
    [
      "reads an unreadable document as the copy it last read or wrote",
      async (s) => {
        await s.repository.saveIndexedFile(abc());
        s.storage.setItem(BROWSER_DOCUMENT_KEY, "{ not json");
        expect(await nodeIds(s)).toEqual(["A", "B", "C"]);
        s.storage.setItem(BROWSER_DOCUMENT_KEY, "[1, 2]");
        expect(await nodeIds(s)).toEqual(["A", "B", "C"]);
      },
    ],
    [
      "reads what another tab stored in the meantime",
      async (s) => {
        await s.repository.saveIndexedFile(abc());
        const other = setup(s.storage);
        await other.repository.deleteFile(F);
        expect(await s.repository.listFiles()).toEqual([]);
      },
    ],
    [
      "drops a write the storage refuses, without a message, and keeps working in memory",
      async (s) => {
        s.storage.quota = 0;
        await expect(s.repository.saveIndexedFile(abc())).resolves.toBe(F);
        await expect(s.repository.recordSearchEvent("a", 1)).resolves.toBeUndefined();
        expect(s.storage.getItem(BROWSER_DOCUMENT_KEY)).toBeNull();
        expect(await nodeIds(s)).toEqual(["A", "B", "C"]);
      },
    ],
    [
      "deletes a page with its frames, recounts the file, and drops a file left without pages",
      async (s) => {
        await s.repository.saveIndexedFile(
          indexedFile("key", [indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")]), indexedPage("0:2", [indexedFrame("2:1")])]),
        );
        s.at(T2);
        await s.repository.deletePage(`${F}-0:1`);
        expect((await s.repository.listFiles()).map((f) => [f.totalPages, f.totalFrames, f.updatedAt])).toEqual([[1, 1, T2]]);
        expect(await nodeIds(s)).toEqual(["2:1"]);
        await s.repository.deletePage(`${F}-0:2`);
        expect(s.stored()).toMatchObject({ files: [], pages: [], frames: [] });
      },
    ],
    [
      "deletes a file with all its pages and frames, and clears to an empty document",
      async (s) => {
        await s.repository.saveIndexedFile(abc());
        await s.repository.saveIndexedFile(indexedFile("other", [indexedPage("0:1", [indexedFrame("Z")])]));
        await s.repository.deleteFile(F);
        expect(await nodeIds(s)).toEqual(["Z"]);
        await s.repository.recordSyncJob("synced");
        await s.repository.clearLibrary();
        expect(s.stored()).toEqual({ files: [], pages: [], frames: [], syncJobs: [], searchEvents: [] });
      },
    ],
    [
      "records searches and sync jobs newest first",
      async (s) => {
        await s.repository.recordSearchEvent("log", 2);
        s.at(T2);
        await s.repository.recordSearchEvent(" Login", 1);
        await s.repository.recordSyncJob("checking", 15);
        const document = s.stored();
        expect(document.searchEvents.map(({ query, resultCount, createdAt }) => [query, resultCount, createdAt])).toEqual([
          [" Login", 1, T2],
          ["log", 2, T1],
        ]);
        expect(document.searchEvents[0].id).toMatch(/^search-[0-9a-f-]{36}$/);
        expect(document.syncJobs).toEqual([{ id: expect.stringMatching(/^sync-[0-9a-f-]{36}$/), status: "checking", createdAt: T2 }]);
      },
    ],
  ])("%s", async (_rule, check) => {
    await check(setup());
  });

  it("works in memory alone when the page has no storage, or storage that refuses every access", async () => {
    const none = setup(null);
    await none.repository.saveIndexedFile(abc());
    expect(await nodeIds(none)).toEqual(["A", "B", "C"]);

    const disabled = setup();
    disabled.storage.unusable = true;
    await disabled.repository.saveIndexedFile(abc());
    await disabled.repository.deletePage(`${F}-0:1`);
    expect(await disabled.repository.listFiles()).toEqual([]);
  });

  describe("history written later, and nothing lost by it", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    const storedQueries = (storage: MemoryStorage) =>
      (JSON.parse(storage.getItem(BROWSER_DOCUMENT_KEY) ?? "{}").searchEvents ?? []).map((e: { query: string }) => e.query);

    it("stores a burst of searches in one write after a pause, newest first, and lists them at once", async () => {
      const s = setup();
      await s.repository.saveIndexedFile(abc());
      const writes = vi.spyOn(s.storage, "setItem");
      for (const query of ["l", "lo", "log"]) await s.repository.recordSearchEvent(query, 1);
      expect(writes).not.toHaveBeenCalled();
      expect(storedQueries(s.storage)).toEqual([]);
      vi.advanceTimersByTime(HISTORY_WRITE_DELAY_MS);
      expect(writes).toHaveBeenCalledTimes(1);
      expect(storedQueries(s.storage)).toEqual(["log", "lo", "l"]);
      const text = s.storage.getItem(BROWSER_DOCUMENT_KEY)!;
      expect(text).toBe(JSON.stringify(JSON.parse(text)));
      expect(Object.keys(JSON.parse(text))).toEqual(["files", "pages", "frames", "syncJobs", "searchEvents"]);
      expect(JSON.parse(text).frames).toHaveLength(3);
    });

    it("stores waiting history with the next save, at once", async () => {
      const s = setup();
      await s.repository.recordSearchEvent("cart", 0);
      await s.repository.recordSyncJob("checking", 15);
      await s.repository.saveIndexedFile(abc());
      expect(storedQueries(s.storage)).toEqual(["cart"]);
      expect(JSON.parse(s.storage.getItem(BROWSER_DOCUMENT_KEY)!).syncJobs.map((j: { status: string }) => j.status)).toEqual([
        "checking",
      ]);
    });

    it("keeps another tab's save that lands while history waits", async () => {
      const s = setup();
      await s.repository.recordSearchEvent("mine", 0);
      const other = setup(s.storage);
      await other.repository.saveIndexedFile(abc());
      expect(await nodeIds(s)).toEqual(["A", "B", "C"]);
      vi.advanceTimersByTime(HISTORY_WRITE_DELAY_MS);
      expect(storedQueries(s.storage)).toEqual(["mine"]);
      expect(JSON.parse(s.storage.getItem(BROWSER_DOCUMENT_KEY)!).frames).toHaveLength(3);
    });

    it("keeps a save the storage refused in the page's copy even though an older library is stored", async () => {
      const s = setup();
      await s.repository.saveIndexedFile(indexedFile("old", [indexedPage("0:1", [indexedFrame("Z")])]));
      s.storage.quota = 0;
      await s.repository.saveIndexedFile(abc());
      expect((await nodeIds(s)).sort()).toEqual(["A", "B", "C", "Z"]);
    });

    it("answers windows of a search, of one file and one page, with the tallies of the file's list", async () => {
      const s = setup();
      await s.repository.saveIndexedFile(
        indexedFile("key", [
          indexedPage("0:1", ["A", "B", "C"].map((id) => indexedFrame(id, { name: `Frame ${id}` })), { name: "Cart" }),
          indexedPage("0:2", ["D"].map((id) => indexedFrame(id, { name: `Frame ${id}` })), { name: "Pay" }),
        ]),
      );
      await s.repository.saveIndexedFile(indexedFile("other", [indexedPage("0:1", [indexedFrame("E", { name: "Frame E" })])]));
      const window = await s.repository.searchLibrary({ query: "frame", fileId: F, pageName: "Cart", offset: 1, limit: 1 });
      expect(window).toMatchObject({ query: "frame", total: 4, shown: 3, offset: 1 });
      expect(window.pages).toEqual([
        { name: "Cart", count: 3 },
        { name: "Pay", count: 1 },
      ]);
      expect(window.rows.map((row) => row.figmaNodeId)).toEqual(["B"]);
      expect((await s.repository.searchLibrary({ ...everything, query: "frame" })).total).toBe(5);
    });

    it("tells by its version whether the library changed since a window", async () => {
      const s = setup();
      const before = (await s.repository.searchLibrary(everything)).version;
      await s.repository.recordSearchEvent("a", 0);
      expect((await s.repository.searchLibrary(everything)).version).toBe(before);
      await s.repository.saveIndexedFile(abc());
      expect((await s.repository.searchLibrary(everything)).version).not.toBe(before);
    });
  });
});
