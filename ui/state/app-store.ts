// The application state: who is signed in, what the library holds, what the search shows and
// which view is open. Views read it and change it only through the actions below.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { IndexedFilePayload } from "../indexing/indexed-file";
import { buildSampleLibraryPayload } from "../indexing/sample-library";
import type { LibraryFile, LibraryPage } from "../library/library-records";
import { emptySearchWindow, type LibraryStatus, type SearchWindow } from "../library/library-repository";
import {
  clearLibrary,
  deleteFile,
  deletePage,
  listFiles,
  libraryStatus,
  listPages,
  recordSearchEvent,
  recordSyncJob,
  saveIndexedFile,
  searchLibrary,
  startFreshLibrary,
  takeBridgeSaves,
  useLibraryWorkspace,
} from "../library/library-store";
import { currentWorkspaceId } from "../library/library-ids";
import { onSignInExpired } from "../figma/sign-in-expiry";
import type { SearchResult } from "../search/search-frames";
import { afterNextPaint, measured } from "./after-paint";
import { createFigmaWatch, type FigmaWatchOptions, type FigmaWatchStore } from "./figma-watch";
import {
  currentUserFromAccount,
  forgetCurrentUser,
  forgetFigmaAccount,
  isFigmaPlaceholderUser,
  readExploringSample,
  readStoredFigmaAccount,
  resolveCurrentUser,
  storeCurrentUser,
  storeExploringSample,
  storeFigmaAccount,
  type CurrentUser,
  type FigmaAccount,
} from "./current-user";

export type SyncStatus = "idle" | "checking" | "indexing" | "synced" | "error";
export type ActiveView = "home" | "search" | "files" | "import" | "profile";

export const BRIDGE_POLL_MS = 2_000;
/** Results a search answers with at once: more than a screenful; the rest come as the view scrolls. */
export const FIRST_RESULTS = 60;

export interface AppStateFields {
  currentUser: CurrentUser | null;
  figmaUser: FigmaAccount | null;
  isFigmaConnected: boolean;
  /** The sample library is open in its own workspace, with no one signed in. */
  exploring: boolean;
  /** A Figma read found the sign-in expired and not renewable; cleared by the next sign-in. */
  signInExpired: boolean;
  files: LibraryFile[];
  pages: LibraryPage[];
  /** The search the results view shows: its count, page tallies and first rows. */
  results: SearchWindow;
  query: string;
  syncStatus: SyncStatus;
  lastSyncedAt: string | null;
  previewFrame: SearchResult | null;
  selectedFileId: string | null;
  activeView: ActiveView;
  isLoading: boolean;
  isWritingIndex: boolean;
  /** Why the library could not be opened (a damaged or newer file); null while it is open. */
  libraryProblem: LibraryStatus | null;
}

export interface ImportOptions {
  /** Open the saved file in the main window (default true). */
  openFile?: boolean;
}

export interface AppActions {
  initialize(): Promise<void>;
  setQuery(text: string): Promise<void>;
  importSampleData(): Promise<void>;
  /** Opens the sample library in its own workspace, saving it there the first time. */
  exploreSample(): Promise<void>;
  /** Leaves the sample for onboarding; the sample stays in its workspace. */
  leaveSample(): void;
  importApiPayload(payload: IndexedFilePayload, options?: ImportOptions): Promise<string>;
  pollDesktopBridge(): Promise<void>;
  setActiveView(view: ActiveView): void;
  clearIndexes(): Promise<void>;
  deleteIndexedPage(pageId: string): Promise<void>;
  deleteIndexedFile(fileId: string): Promise<void>;
  openFramePreview(frame: SearchResult): void;
  closeFramePreview(): void;
  openFile(fileId: string): void;
  closeFile(): void;
  setTessaryUser(user: CurrentUser): void;
  signOut(): void;
  setFigmaAccount(account: FigmaAccount | null): void;
  /** Opens a fresh library in place of a damaged one, then reads it. */
  startFreshLibrary(): Promise<void>;
}

export type AppState = AppStateFields & AppActions;

/** A page sync asked for while a delete or a clear of the library is under way. */
export const PAGE_SYNC_WAITS_MESSAGE = "The library is being changed. Sync the page again once that is done.";

export interface AppStore extends StoreApi<AppState> {
  /** What changed in Figma, and the thumbnails still being fetched. */
  watch: FigmaWatchStore;
  /** Stops the background timers; the page never does, tests do. */
  stopTimers(): void;
  /**
   * How many sign-outs there have been. Work that ends by signing someone in (a connection
   * check) compares it with the count when it began, so a sign-out meanwhile is not undone.
   */
  signOuts(): number;
  /**
   * Runs a page sync. A page sync ends by saving its file, which would bring back a file or
   * page deleted, or a library cleared, while it ran: those wait until no page sync runs, and
   * a page sync asked for meanwhile fails with PAGE_SYNC_WAITS_MESSAGE.
   */
  runPageSync<T>(sync: () => Promise<T>): Promise<T>;
}

export interface AppStoreOptions {
  /** Where failures of background work are reported. */
  console?: Pick<Console, "error">;
  now?: () => number;
  /** How the watch on Figma reads and syncs (tests give their own). */
  watch?: Omit<FigmaWatchOptions, "now" | "log">;
}

export function initialAppState(): AppStateFields {
  const figmaUser = readStoredFigmaAccount();
  return {
    currentUser: resolveCurrentUser(),
    figmaUser,
    isFigmaConnected: Boolean(figmaUser),
    exploring: readExploringSample(),
    signInExpired: false,
    files: [],
    pages: [],
    results: emptySearchWindow(),
    query: "",
    syncStatus: "idle",
    lastSyncedAt: null,
    previewFrame: null,
    selectedFileId: null,
    activeView: "home",
    isLoading: true,
    isWritingIndex: false,
    libraryProblem: null,
  };
}

export function createAppStore(options: AppStoreOptions = {}): AppStore {
  const log = options.console ?? console;
  const now = options.now ?? Date.now;
  const isoNow = () => new Date(now()).toISOString();
  const intervals: ReturnType<typeof setInterval>[] = [];
  let signOuts = 0;
  const pageSyncs = new Set<Promise<unknown>>();
  let removals = 0; // deletes and clears under way
  // Runs a delete or a clear once no page sync is running; none starts until it is done.
  const withoutPageSyncs = async (change: () => Promise<void>) => {
    removals += 1;
    try {
      while (pageSyncs.size > 0) await Promise.allSettled([...pageSyncs]);
      await change();
    } finally {
      removals -= 1;
    }
  };
  // Imports that may overlap (the import panel and a page sync): writing goes on until the
  // last has saved.
  let writes = 0;
  // Only the newest reload of the library may put it on screen: one that began earlier, for
  // another workspace say, could finish last.
  let latestLoad = 0;
  let timersStarted = false;
  let watch: FigmaWatchStore | undefined;
  let libraryShown = false;
  // Only the newest search may show its results: an older one finishing late would otherwise
  // put back results (and text) the user has already typed past.
  let latestSearch = 0;

  const store = createStore<AppState>()((set, get) => {
    // A sync job is written for every import that really happened, and for nothing else.
    const recordSync = async (status: "synced" | "error") => {
      try {
        await measured("record-sync-job", () => recordSyncJob(status, status === "synced" ? 100 : 0));
      } catch (error) {
        log.error("Tessary could not record a sync job", error);
      }
    };

    const startTimers = () => {
      if (timersStarted) return;
      timersStarted = true;
      intervals.push(
        setInterval(() => {
          get().pollDesktopBridge().catch((error) => log.error("Tessary could not import bridge payloads", error));
        }, BRIDGE_POLL_MS),
      );
      watch?.getState().start();
    };

    // Who is signed in is read when the state is set, not before the library is read: a
    // sign-out, or a login that finished, while the library was being read stays as it is.
    const signedIn = () => {
      const figmaUser = readStoredFigmaAccount();
      return { currentUser: resolveCurrentUser(), figmaUser, isFigmaConnected: Boolean(figmaUser) };
    };

    return {
      ...initialAppState(),

      async initialize() {
        const load = ++latestLoad;
        set({ isLoading: true });
        const searchesBefore = latestSearch;
        try {
          // Plugin files are saved into the signed-in user's workspace.
          useLibraryWorkspace().catch((error) => log.error("Tessary could not name the plugin's workspace", error));
          // Asked for in this order, files and pages are answered before the search.
          const filesAndPages = Promise.all([listFiles(), listPages()]);
          const searched = searchLibrary({ query: "", fileId: null, pageName: null, offset: 0, limit: FIRST_RESULTS });
          searched.catch(() => undefined); // its failure is met below, once awaited
          const [files, pages] = await filesAndPages;
          const library = () => ({
            files,
            pages,
            syncStatus: (files.length > 0 ? "synced" : "idle") as SyncStatus,
            lastSyncedAt: files[0]?.lastIndexedAt ?? null,
            // A file open in the main window that is gone (deleted) is closed.
            ...(files.some((file) => file.id === get().selectedFileId) ? {} : { selectedFileId: null }),
          });
          // At start-up the files and pages go on screen while the search, which waits for the
          // library's index, is still running. Later reloads wait for everything, so files and
          // results on screen never disagree.
          if (!libraryShown && load === latestLoad) {
            set({ ...library(), ...signedIn(), isLoading: false });
            libraryShown = true;
          }
          const results = await searched;
          // A search typed meanwhile has put its own results on screen.
          if (load === latestLoad) {
            set({ ...library(), ...signedIn(), ...(latestSearch === searchesBefore ? { results } : {}), isLoading: false });
          }
        } catch (error) {
          // A library that could not be opened says why, in place of an empty library.
          const status = await libraryStatus().catch(() => null);
          if (status && status.state !== "open") {
            if (load === latestLoad) set({ libraryProblem: status, isLoading: false });
            return;
          }
          log.error("Failed to initialize Tessary local memory", error);
          if (load === latestLoad) {
            set({
              files: [],
              pages: [],
              results: emptySearchWindow(),
              syncStatus: "error",
              selectedFileId: null,
              isLoading: false,
            });
          }
        }
        startTimers();
      },

      async setQuery(text) {
        const search = ++latestSearch;
        let results: SearchWindow;
        try {
          results = await measured("search", () =>
            searchLibrary({ query: text, fileId: null, pageName: null, offset: 0, limit: FIRST_RESULTS }),
          );
        } catch (error) {
          // A newer search took this one's place, or the library failed: the newer one shows.
          if (search === latestSearch) log.error("Tessary could not search the library", error);
          return;
        }
        if (search === latestSearch) {
          set(text !== "" ? { query: text, results, activeView: "search" } : { query: text, results });
        }
        // The search is recorded once its results are on screen: the record is history, not
        // part of the answer.
        await afterNextPaint();
        try {
          await measured("record-search", () => recordSearchEvent(text, results.total));
        } catch (error) {
          log.error("Tessary could not record a search", error);
        }
      },

      async importSampleData() {
        const fileId = await saveIndexedFile(buildSampleLibraryPayload());
        await get().initialize();
        set({ activeView: "home", selectedFileId: fileId });
      },

      async exploreSample() {
        storeExploringSample(true);
        set({ exploring: true, activeView: "home", selectedFileId: null, query: "", previewFrame: null });
        const files = await listFiles();
        if (files.length === 0) await saveIndexedFile(buildSampleLibraryPayload());
        await get().initialize();
      },

      leaveSample() {
        const workspace = currentWorkspaceId();
        storeExploringSample(false);
        set({ exploring: false, activeView: "home", selectedFileId: null, query: "", previewFrame: null });
        if (currentWorkspaceId() !== workspace) void get().initialize();
      },

      async importApiPayload(payload, { openFile = true } = {}) {
        writes += 1;
        set({ isWritingIndex: true, syncStatus: "indexing" });
        try {
          let fileId: string;
          try {
            fileId = await saveIndexedFile(payload);
          } catch (error) {
            set({ syncStatus: "error" });
            void recordSync("error");
            throw error;
          }
          void recordSync("synced");
          await get().initialize();
          set(openFile ? { syncStatus: "synced", activeView: "home", selectedFileId: fileId, query: "" } : { syncStatus: "synced" });
          return fileId;
        } finally {
          writes -= 1;
          set({ isWritingIndex: writes > 0 });
        }
      },

      async pollDesktopBridge() {
        // The plugin's files are saved as they arrive; the page shows them once no import of
        // its own is writing.
        if (get().isWritingIndex) return;
        const saved = await takeBridgeSaves();
        if (saved.length === 0) return;
        set({ syncStatus: "indexing" });
        void recordSync("synced");
        await get().initialize();
        set({ syncStatus: "synced", activeView: "home", selectedFileId: saved[saved.length - 1], query: "" });
      },

      setActiveView(view) {
        set({ activeView: view });
      },

      async clearIndexes() {
        await withoutPageSyncs(clearLibrary);
        set({
          files: [],
          pages: [],
          results: emptySearchWindow(),
          query: "",
          syncStatus: "idle",
          previewFrame: null,
          selectedFileId: null,
          lastSyncedAt: null,
          activeView: "home",
        });
      },

      async deleteIndexedPage(pageId) {
        await withoutPageSyncs(async () => {
          await deletePage(pageId);
          await get().initialize();
        });
      },

      async deleteIndexedFile(fileId) {
        await withoutPageSyncs(async () => {
          await deleteFile(fileId);
          await get().initialize();
        });
      },

      openFramePreview(frame) {
        set({ previewFrame: frame });
      },

      closeFramePreview() {
        set({ previewFrame: null });
      },

      openFile(fileId) {
        set({ selectedFileId: fileId, activeView: "home" });
      },

      closeFile() {
        set({ selectedFileId: null });
      },

      setTessaryUser(user) {
        storeCurrentUser(user);
        set({ currentUser: user });
      },

      signOut() {
        signOuts += 1;
        forgetCurrentUser();
        forgetFigmaAccount();
        storeExploringSample(false);
        set({
          currentUser: null,
          figmaUser: null,
          isFigmaConnected: false,
          exploring: false,
          signInExpired: false,
          activeView: "home",
          selectedFileId: null,
          previewFrame: null,
          query: "",
        });
      },

      async startFreshLibrary() {
        await startFreshLibrary();
        set({ libraryProblem: null });
        await get().initialize();
      },

      setFigmaAccount(account) {
        const workspace = currentWorkspaceId();
        if (account) {
          // Signing in ends exploring: the designer's own workspace takes the sample's place.
          if (get().exploring) {
            storeExploringSample(false);
            set({ exploring: false, activeView: "home", selectedFileId: null, query: "", previewFrame: null });
          }
          set({ signInExpired: false });
          storeFigmaAccount(account);
          const current = get().currentUser;
          if (!current || isFigmaPlaceholderUser(current)) {
            const user = currentUserFromAccount(account, current, isoNow);
            storeCurrentUser(user);
            set({ currentUser: user });
          }
        } else {
          forgetFigmaAccount();
        }
        set({ figmaUser: account, isFigmaConnected: Boolean(account) });
        // The library on screen is the signed-in user's: a new user brings their own.
        if (currentWorkspaceId() !== workspace) void get().initialize();
      },
    };
  });

  const stopExpiryWatch = onSignInExpired(() => store.setState({ signInExpired: true }));

  const appStore: AppStore = Object.assign(store, {
    watch: undefined as unknown as FigmaWatchStore,
    signOuts: () => signOuts,
    runPageSync<T>(sync: () => Promise<T>): Promise<T> {
      if (removals > 0) return Promise.reject(new Error(PAGE_SYNC_WAITS_MESSAGE));
      const running = sync();
      pageSyncs.add(running);
      const forget = () => pageSyncs.delete(running);
      running.then(forget, forget);
      return running;
    },
    stopTimers() {
      stopExpiryWatch();
      for (const interval of intervals.splice(0)) clearInterval(interval);
      watch?.getState().stop();
    },
  });
  watch = createFigmaWatch(appStore, { now, log, ...options.watch });
  appStore.watch = watch;
  return appStore;
}
