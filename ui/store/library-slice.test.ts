// Reading the library onto the screen, saving into it and deleting from it.
import { indexedFile, indexedFrame, indexedPage, twoPageFile } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { USER, createTestStore, settle, storeSignedIn, useTestLibrary, type TestStores } from "../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
const names = (store: TestStores) => store.getState().results.rows.map((result) => result.name);

describe("initialize", () => {
  it("loads the library, the profile and the empty-query results", async () => {
    storeSignedIn(storage());
    await testLibrary().library.setClock("2025-01-01T00:00:00.000Z");
    await testLibrary().repository.saveIndexedFile(twoPageFile("older"));
    await testLibrary().library.setClock("2025-01-01T00:00:05.000Z");
    await testLibrary().repository.saveIndexedFile(twoPageFile("newer"));
    const store = createTestStore();
    store.setState({ query: "kept" });

    await store.getState().initialize();

    const state = store.getState();
    expect(state.currentUser).toEqual(USER);
    expect(state.isFigmaConnected).toBe(true);
    expect(state.files.map((file) => file.figmaFileKey)).toEqual(["newer", "older"]);
    expect(state.pages).toHaveLength(4);
    expect(state.results.total).toBe(6);
    expect(state.results.rows.every((result) => result.matchedFields[0] === "recent")).toBe(true);
    expect(state.results.pages).toEqual([
      { name: "Auth", count: 4 },
      { name: "Billing", count: 2 },
    ]);
    expect(state.syncStatus).toBe("synced");
    expect(state.lastSyncedAt).toBe(state.files[0].lastIndexedAt);
    expect(state.isLoading).toBe(false);
    expect(state.query).toBe("kept");
  });

  it("shows the files before the results at start-up only; later reloads show everything together", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("first"));
    let release = () => {};
    const held = () => new Promise<void>((resolve) => (release = resolve));
    let gate = held();
    useRepository({ ...repository, searchLibrary: async (request) => (await gate, repository.searchLibrary(request)) });
    const store = createTestStore();

    const starting = store.getState().initialize();
    await vi.waitFor(() => expect(store.getState().isLoading).toBe(false));
    expect(store.getState().files.map((file) => file.figmaFileKey)).toEqual(["first"]);
    expect(store.getState().results.total).toBe(0);
    release();
    await starting;
    expect(store.getState().results.total).toBe(3);

    await repository.saveIndexedFile(twoPageFile("second"));
    gate = held();
    const reloading = store.getState().initialize();
    await settle();
    expect(store.getState()).toMatchObject({ isLoading: true });
    expect(store.getState().files).toHaveLength(1);
    release();
    await reloading;
    expect(store.getState().files).toHaveLength(2);
    expect(store.getState().results.total).toBe(6);
  });

  it("keeps the results of a search typed while the start-up search runs", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    let calls = 0;
    // The start-up search is slow; the typed one answers first.
    useRepository({
      ...repository,
      searchLibrary: async (request) => (calls++ === 0 && (await gate), repository.searchLibrary(request)),
    });
    const store = createTestStore();

    const starting = store.getState().initialize();
    await vi.waitFor(() => expect(store.getState().isLoading).toBe(false));
    await store.getState().setQuery("modal");
    release();
    await starting;

    expect(store.getState().query).toBe("modal");
    expect(names(store)).toEqual(["Pricing modal"]);
  });

  it("shows an empty library as idle and never synced", async () => {
    const store = createTestStore();
    expect(store.getState().isLoading).toBe(true);
    await store.getState().initialize();
    expect(store.getState()).toMatchObject({ files: [], syncStatus: "idle", lastSyncedAt: null, isLoading: false });
    expect(store.getState().results.total).toBe(0);
  });

  it("reports a failing library to the console and shows it empty with status error", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    useRepository({ ...repository, listPages: () => Promise.reject(new Error("disk I/O error")) });
    const error = vi.fn();
    const store = createTestStore({ console: { error } });
    store.setState({ files: [{} as never], results: { ...store.getState().results, total: 9 } });

    await expect(store.getState().initialize()).resolves.toBeUndefined();

    expect(error).toHaveBeenCalledWith("Failed to initialize Tessary local memory", new Error("disk I/O error"));
    expect(store.getState()).toMatchObject({ files: [], pages: [], syncStatus: "error", isLoading: false });
    expect(store.getState().results.total).toBe(0);
  });
});

describe("importApiPayload", () => {
  it("saves, reloads and opens the saved file", async () => {
    const store = createTestStore();
    store.setState({ query: "old", activeView: "import" });

    const fileId = await store.getState().importApiPayload(twoPageFile("k"));

    expect(fileId).toBe("file-workspace-test-k");
    expect(store.getState()).toMatchObject({
      syncStatus: "synced",
      activeView: "home",
      selectedFileId: fileId,
      query: "",
      isWritingIndex: false,
    });
    expect(store.getState().files).toHaveLength(1);
  });

  it("stays on the current view with openFile false", async () => {
    const store = createTestStore();
    store.setState({ activeView: "import", query: "q" });
    await store.getState().importApiPayload(twoPageFile("k"), { openFile: false });
    expect(store.getState()).toMatchObject({ activeView: "import", selectedFileId: null, query: "q", syncStatus: "synced" });
  });

  it("passes a failed save on, says the sync failed and stops writing", async () => {
    const store = createTestStore();
    const broken = { source: "figma-plugin", syncId: "x" } as unknown as IndexedFilePayload;
    await expect(store.getState().importApiPayload(broken)).rejects.toThrow();
    expect(store.getState()).toMatchObject({ isWritingIndex: false, syncStatus: "error" });
  });

  it("marks the store as writing while the save runs", async () => {
    const store = createTestStore();
    const seen: boolean[] = [];
    store.subscribe((state) => seen.push(state.isWritingIndex));
    await store.getState().importApiPayload(twoPageFile("k"));
    expect(seen[0]).toBe(true);
    expect(seen.at(-1)).toBe(false);
  });

  it("stays writing until the last of two overlapping imports has saved, so the bridge waits", async () => {
    const { repository, useRepository } = testLibrary();
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    let takes = 0;
    useRepository({
      ...testLibrary().repository,
      saveIndexedFile: async (payload) => (payload.file.key === "slow" && (await gate), repository.saveIndexedFile(payload)),
      takeBridgeSaves: async () => (takes++, []),
    });
    const store = createTestStore();

    // The import card saves its file while a page sync in the Files view saves a page.
    const quick = store.getState().importApiPayload(twoPageFile("quick"), { openFile: false });
    const slow = store.getState().importApiPayload(twoPageFile("slow"), { openFile: false });
    await quick;
    await settle();

    expect(store.getState().isWritingIndex).toBe(true);
    await store.getState().pollDesktopBridge();
    expect(takes).toBe(0);
    release();
    await slow;
    expect(store.getState().isWritingIndex).toBe(false);
  });
});

describe("library actions", () => {
  it("shows the whole library again after a page is deleted, keeping the search text", async () => {
    await testLibrary().repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();
    await store.getState().initialize();
    await store.getState().setQuery("login");
    expect(store.getState().results.total).toBe(1);

    await store.getState().deleteIndexedPage("file-workspace-test-k-0:2");

    expect(store.getState().query).toBe("login");
    expect(store.getState().results.query).toBe("");
    expect(names(store).sort()).toEqual(["Login", "Signup"]);
    expect(store.getState().files[0].totalPages).toBe(1);
  });

  it("deletes a file and passes a failed delete to the caller", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();
    await store.getState().deleteIndexedFile("file-workspace-test-k");
    expect(store.getState().files).toEqual([]);
    useRepository({ ...repository, deleteFile: () => Promise.reject(new Error("database is locked")) });
    await expect(store.getState().deleteIndexedFile("x")).rejects.toThrow("database is locked");
  });

  it("clears the library and returns to an empty home view, still signed in", async () => {
    storeSignedIn(storage());
    await testLibrary().repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();
    await store.getState().initialize();
    await store.getState().setQuery("login");
    store.getState().openFile("file-workspace-test-k");
    store.getState().openFramePreview(store.getState().results.rows[0]);

    await store.getState().clearIndexes();

    expect(store.getState().results.total).toBe(0);
    expect(store.getState()).toMatchObject({
      files: [],
      pages: [],
      query: "",
      syncStatus: "idle",
      previewFrame: null,
      selectedFileId: null,
      lastSyncedAt: null,
      activeView: "home",
      currentUser: USER,
    });
    expect(testLibrary().library.rows("SELECT * FROM search_events")).toEqual([]);
  });

  it.each([
    ["the file", (store: TestStores) => store.getState().deleteIndexedFile("file-workspace-test-k")],
    ["its only page", (store: TestStores) => store.getState().deleteIndexedPage("file-workspace-test-k-0:1")],
  ])("closes the open file when %s is deleted", async (_case, remove) => {
    await testLibrary().repository.saveIndexedFile(indexedFile("k", [indexedPage("0:1", [indexedFrame("1:1")])]));
    const store = createTestStore();
    await store.getState().initialize();
    store.getState().openFile("file-workspace-test-k");
    store.getState().setActiveView("files");

    await remove(store);

    expect(store.getState().files).toEqual([]);
    expect(store.getState().selectedFileId).toBeNull();
  });
});
