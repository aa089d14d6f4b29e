// The app store as the views use it: its slices (library, search, bridge, session) composed and
// driven together, since most cases cross two of them.
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { BRIDGE_POLL_MS, type AppStore } from "./app-store";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY } from "../model/current-user";
import { createNativeTestLibrary } from "../test-support/native-library";
import { createBrowserLibraryRepository } from "../library/browser-library-repository";
import { ACCOUNT, FAKE_TIMERS, USER, createTestStore, settle, storeSignedIn, useTestLibrary } from "../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

const twoPageFile = (key: string, name = `File ${key}`) =>
  indexedFile(
    key,
    [
      indexedPage("0:1", [indexedFrame("1:1", { name: "Login" }), indexedFrame("1:2", { name: "Signup" })], { name: "Auth" }),
      indexedPage("0:2", [indexedFrame("2:1", { name: "Pricing modal", tags: ["modal"] })], { name: "Billing", sortOrder: 1 }),
    ],
    { file: { key, name, url: `https://www.figma.com/file/${key}` } },
  );

const names = (store: AppStore) => store.getState().results.rows.map((result) => result.name);

const searchEvents = () =>
  testLibrary().library.rows<{ query: string; result_count: number }>("SELECT query, result_count FROM search_events");
const syncJobs = () =>
  testLibrary().library.rows<{ status: string; progress: number; finished_at: string | null }>(
    "SELECT status, progress, finished_at FROM sync_jobs ORDER BY rowid",
  );

afterEach(() => vi.useRealTimers());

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

describe("setQuery", () => {
  it("searches, records the text as typed and switches to the search view", async () => {
    await testLibrary().repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();
    await store.getState().initialize();

    await store.getState().setQuery("Modal");

    expect(store.getState()).toMatchObject({ query: "Modal", activeView: "search" });
    expect(names(store)).toEqual(["Pricing modal"]);
    expect(searchEvents()).toEqual([{ query: "Modal", result_count: 1 }]);
  });

  it("treats a single blank as a search for everything, shown as recent", async () => {
    await testLibrary().repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();

    await store.getState().setQuery(" ");

    expect(store.getState().activeView).toBe("search");
    expect(store.getState().results.total).toBe(3);
    expect(store.getState().results.rows.every((result) => result.matchedFields.join() === "recent")).toBe(true);
    expect(searchEvents()).toEqual([{ query: " ", result_count: 3 }]);
  });

  it("leaves the view as it is when the box is cleared, and records the empty search", async () => {
    const store = createTestStore();
    store.setState({ activeView: "files" });
    await store.getState().setQuery("");
    expect(store.getState().activeView).toBe("files");
    expect(searchEvents()).toEqual([{ query: "", result_count: 0 }]);
  });

  it("shows the newest search when an older one finishes after it", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    let releaseFirst!: () => void;
    const firstSearch = new Promise<void>((resolve) => (releaseFirst = resolve));
    let calls = 0;
    useRepository({
      ...repository,
      async searchLibrary(request) {
        if (++calls === 1) await firstSearch;
        return repository.searchLibrary(request);
      },
    });
    const store = createTestStore();

    const first = store.getState().setQuery("L");
    await store.getState().setQuery("Login");
    releaseFirst();
    await first;

    expect(store.getState().query).toBe("Login");
    expect(names(store)).toEqual(["Login"]);
  });

  it("shows the newer search when the library refuses the older one's place", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    let calls = 0;
    useRepository({
      ...repository,
      async searchLibrary(request) {
        if (++calls === 1) throw new Error("A newer search took this one's place");
        return repository.searchLibrary(request);
      },
    });
    const error = vi.fn();
    const store = createTestStore({ console: { error } });

    const first = store.getState().setQuery("L");
    await store.getState().setQuery("Login");
    await first;

    expect(names(store)).toEqual(["Login"]);
    expect(error).not.toHaveBeenCalled();
  });

  it("still shows results when the search cannot be recorded", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    useRepository({ ...repository, recordSearchEvent: () => Promise.reject(new Error("database is locked")) });
    const store = createTestStore();
    await store.getState().setQuery("signup");
    expect(names(store)).toEqual(["Signup"]);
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

describe("pollDesktopBridge", () => {
  // A payload as the plugin posts one: the library saves it at once.
  const postFromPlugin = async (payload: unknown) => {
    await testLibrary().repository.useWorkspace();
    return testLibrary().library.postFromPlugin(payload);
  };

  it("shows what the plugin saved and opens the file saved last", async () => {
    await postFromPlugin(twoPageFile("first"));
    await postFromPlugin(twoPageFile("second"));
    const store = createTestStore();
    store.setState({ query: "x", activeView: "files" });

    await store.getState().pollDesktopBridge();

    expect(store.getState().files.map((file) => file.figmaFileKey).sort()).toEqual(["first", "second"]);
    expect(store.getState()).toMatchObject({
      syncStatus: "synced",
      activeView: "home",
      selectedFileId: "file-workspace-test-second",
      query: "",
    });
    // What was shown is not shown again.
    const before = store.getState();
    await store.getState().pollDesktopBridge();
    expect(store.getState()).toBe(before);
  });

  it("waits while an import is writing", async () => {
    await postFromPlugin(twoPageFile("k"));
    const store = createTestStore();
    store.setState({ isWritingIndex: true });
    await store.getState().pollDesktopBridge();
    expect(store.getState().files).toEqual([]);
    store.setState({ isWritingIndex: false });
    await store.getState().pollDesktopBridge();
    expect(store.getState().files).toHaveLength(1);
  });

  it("changes nothing when the plugin saved nothing", async () => {
    const store = createTestStore();
    store.setState({ syncStatus: "idle", activeView: "profile" });
    const before = store.getState();
    await store.getState().pollDesktopBridge();
    expect(store.getState()).toBe(before);
  });

  it("refuses a payload the library cannot take, and shows nothing for it", async () => {
    await expect(postFromPlugin({ source: "figma-plugin", syncId: "no file" })).rejects.toThrow(
      "Invalid payload: file must be an object",
    );
    const store = createTestStore();
    const before = store.getState();
    await store.getState().pollDesktopBridge();
    expect(store.getState()).toBe(before);
  });

  it("ends without a change when taking fails, and the timer keeps polling", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    let takes = 0;
    testLibrary().useRepository({
      ...testLibrary().repository,
      takeBridgeSaves: async () => {
        takes++;
        throw new Error("the library is closing");
      },
    });
    const error = vi.fn();
    const store = createTestStore({ console: { error } });
    await store.getState().initialize();

    vi.advanceTimersByTime(BRIDGE_POLL_MS * 2);
    await settle();

    expect(takes).toBe(2);
    expect(error).toHaveBeenCalledWith("Tessary could not import bridge payloads", new Error("the library is closing"));
    expect(store.getState().syncStatus).toBe("idle");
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

describe("library actions", () => {
  it("imports the sample library and opens it", async () => {
    const store = createTestStore();
    store.setState({ activeView: "profile" });
    await store.getState().importSampleData();
    expect(store.getState()).toMatchObject({ activeView: "home", selectedFileId: "file-workspace-test-pelura-mobile-app" });
    expect(store.getState().results.total).toBe(6);
  });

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
    ["the file", (store: AppStore) => store.getState().deleteIndexedFile("file-workspace-test-k")],
    ["its only page", (store: AppStore) => store.getState().deleteIndexedPage("file-workspace-test-k-0:1")],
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

  it("opens and closes files and previews", () => {
    const store = createTestStore();
    store.getState().setActiveView("files");
    store.getState().openFile("f1");
    expect(store.getState()).toMatchObject({ selectedFileId: "f1", activeView: "home" });
    store.getState().setActiveView("search");
    expect(store.getState().selectedFileId).toBe("f1");
    store.getState().closeFile();
    expect(store.getState().selectedFileId).toBeNull();
  });
});

describe("the signed-in user", () => {
  it("signs out: forgets the profile and the account, and a restart shows onboarding", () => {
    storeSignedIn(storage());
    const store = createTestStore();
    store.setState({ activeView: "profile", selectedFileId: "f", query: "q" });

    store.getState().signOut();

    expect(store.getState()).toMatchObject({
      currentUser: null,
      figmaUser: null,
      isFigmaConnected: false,
      activeView: "home",
      selectedFileId: null,
      previewFrame: null,
      query: "",
    });
    expect(storage().getItem(CURRENT_USER_KEY)).toBeNull();
    expect(storage().getItem(FIGMA_ACCOUNT_KEY)).toBeNull();
    const restarted = createTestStore().getState();
    expect([restarted.currentUser, restarted.figmaUser]).toEqual([null, null]);
  });

  it("shows the library of the account that signs in after a sign-out and a restart", async () => {
    // Rows belong to the workspace of the stored profile, as in the shell.
    const library = createNativeTestLibrary();
    testLibrary().useRepository(library.repository);
    try {
      storeSignedIn(storage());
      await library.repository.saveIndexedFile(twoPageFile("k"));
      storage().clear(); // signed out; the application restarts on the onboarding screen
      const store = createTestStore();
      await store.getState().initialize();

      store.getState().setFigmaAccount(ACCOUNT);

      await vi.waitFor(() => expect(store.getState().files.map((file) => file.figmaFileKey)).toEqual(["k"]));
      await vi.waitFor(() => expect(store.getState().results.total).toBe(3));
    } finally {
      await library.dispose();
    }
  });

  it("stores a profile given to it", () => {
    const store = createTestStore();
    store.getState().setTessaryUser(USER);
    expect(store.getState().currentUser).toEqual(USER);
    expect(JSON.parse(storage().getItem(CURRENT_USER_KEY)!)).toEqual(USER);
  });
});
