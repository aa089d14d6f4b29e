// The store as a whole: the library it is made with, its timers and the sync jobs it records.
import { twoPageFile } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { BRIDGE_POLL_MS } from "./app-store";
import { createNativeTestLibrary } from "../test-support/native-library";
import { createBrowserLibraryRepository } from "../library/browser-library-repository";
import { FAKE_TIMERS, createTestStore, settle, useTestLibrary } from "../test-support/store-kit";

useMemoryStorage();
const testLibrary = useTestLibrary();
const syncJobs = () =>
  testLibrary().library.rows<{ status: string; progress: number; finished_at: string | null }>(
    "SELECT status, progress, finished_at FROM sync_jobs ORDER BY rowid",
  );

afterEach(() => vi.useRealTimers());

describe("the library it is made with", () => {
  it("reads and writes that library alone, and shows web links only where it keeps no pictures", async () => {
    const other = createNativeTestLibrary({ workspaceId: () => "workspace-other" });
    try {
      const store = createTestStore({ repository: other.repository });
      await store.getState().importApiPayload(twoPageFile("k"));

      expect(store.getState().files.map((file) => file.id)).toEqual(["file-workspace-other-k"]);
      expect(await testLibrary().repository.listFiles()).toEqual([]);
      expect(store.getState().webThumbnailsShown).toBe(false);
      expect(createTestStore({ repository: createBrowserLibraryRepository() }).getState().webThumbnailsShown).toBe(true);
    } finally {
      await other.dispose();
    }
  });
});

describe("the background timers", () => {
  it.each([
    ["succeeds", false],
    ["fails", true],
  ])("starts its timers once, however often it runs (when it %s)", async (_case, failing) => {
    if (failing) testLibrary().useRepository({ ...testLibrary().repository, listFiles: () => Promise.reject(new Error("x")) });
    vi.useFakeTimers(FAKE_TIMERS);
    const store = createTestStore();
    const poll = vi.fn(async () => undefined);
    store.setState({ pollDesktopBridge: poll });

    await store.getState().initialize();
    await store.getState().initialize();
    await store.getState().initialize();
    // The bridge poll, the thumbnail poll and the first check of Figma for changes.
    expect(vi.getTimerCount()).toBe(3);

    vi.advanceTimersByTime(BRIDGE_POLL_MS);
    expect(poll).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(30 * BRIDGE_POLL_MS);
    expect(poll).toHaveBeenCalledTimes(31);
  });
});

describe("sync status", () => {
  it("tells only of imports that happened: nothing is recorded or shown while nothing is synced", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    vi.setSystemTime(new Date("2025-03-01T10:00:00.000Z"));
    const store = createTestStore();
    await store.getState().initialize();
    vi.advanceTimersByTime(10 * 60_000);
    await settle();
    expect(store.getState()).toMatchObject({ syncStatus: "idle", lastSyncedAt: null });
    expect(syncJobs()).toEqual([]);

    await store.getState().importApiPayload(twoPageFile("k"));
    await settle();
    expect(store.getState().syncStatus).toBe("synced");
    expect(syncJobs().map((job) => [job.status, job.progress])).toEqual([["synced", 100]]);

    testLibrary().useRepository({ ...testLibrary().repository, saveIndexedFile: () => Promise.reject(new Error("disk")) });
    await expect(store.getState().importApiPayload(twoPageFile("k2"))).rejects.toThrow("disk");
    await settle();
    expect(store.getState().syncStatus).toBe("error");
    expect(syncJobs().map((job) => job.status)).toEqual(["synced", "error"]);
  });
});
