// The library slice: reading the library onto the screen, saving into it, deleting from it, and
// which file, view and preview are open.

import { buildSampleLibraryPayload } from "../indexing/sample-library";
import { currentWorkspaceId } from "../model/library-ids";
import { emptySearchWindow } from "../library/library-repository";
import {
  clearLibrary,
  deleteFile,
  deletePage,
  libraryStatus,
  listFiles,
  listPages,
  saveIndexedFile,
  searchLibrary,
  startFreshLibrary,
  useLibraryWorkspace,
} from "../library/library-store";
import { FIRST_RESULTS, type SyncStatus } from "./app-state";
import { readStoredFigmaAccount, resolveCurrentUser, storeExploringSample } from "../model/current-user";
import type { Slice } from "./store-context";

type LibraryActions =
  | "initialize"
  | "importSampleData"
  | "exploreSample"
  | "leaveSample"
  | "importApiPayload"
  | "clearIndexes"
  | "deleteIndexedPage"
  | "deleteIndexedFile"
  | "startFreshLibrary"
  | "setActiveView"
  | "openFramePreview"
  | "closeFramePreview"
  | "openFile"
  | "closeFile";

export const librarySlice: Slice<LibraryActions> = (set, get, ctx) => {
  // Who is signed in is read when the state is set, not before the library is read: a
  // sign-out, or a login that finished, while the library was being read stays as it is.
  const signedIn = () => {
    const figmaUser = readStoredFigmaAccount();
    return { currentUser: resolveCurrentUser(), figmaUser, isFigmaConnected: Boolean(figmaUser) };
  };

  return {
    async initialize() {
      const load = ++ctx.latestLoad;
      set({ isLoading: true });
      const searchesBefore = ctx.latestSearch;
      try {
        // Plugin files are saved into the signed-in user's workspace.
        useLibraryWorkspace().catch((error) => ctx.log.error("Tessary could not name the plugin's workspace", error));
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
        if (!ctx.libraryShown && load === ctx.latestLoad) {
          set({ ...library(), ...signedIn(), isLoading: false });
          ctx.libraryShown = true;
        }
        const results = await searched;
        // A search typed meanwhile has put its own results on screen.
        if (load === ctx.latestLoad) {
          set({ ...library(), ...signedIn(), ...(ctx.latestSearch === searchesBefore ? { results } : {}), isLoading: false });
        }
      } catch (error) {
        // A library that could not be opened says why, in place of an empty library.
        const status = await libraryStatus().catch(() => null);
        if (status && status.state !== "open") {
          if (load === ctx.latestLoad) set({ libraryProblem: status, isLoading: false });
          return;
        }
        ctx.log.error("Failed to initialize Tessary local memory", error);
        if (load === ctx.latestLoad) {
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
      ctx.startTimers();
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
      ctx.writes += 1;
      set({ isWritingIndex: true, syncStatus: "indexing" });
      try {
        let fileId: string;
        try {
          fileId = await saveIndexedFile(payload);
        } catch (error) {
          set({ syncStatus: "error" });
          void ctx.recordSync("error");
          throw error;
        }
        void ctx.recordSync("synced");
        await get().initialize();
        set(openFile ? { syncStatus: "synced", activeView: "home", selectedFileId: fileId, query: "" } : { syncStatus: "synced" });
        return fileId;
      } finally {
        ctx.writes -= 1;
        set({ isWritingIndex: ctx.writes > 0 });
      }
    },

    async clearIndexes() {
      await ctx.withoutPageSyncs(clearLibrary);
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
      await ctx.withoutPageSyncs(async () => {
        await deletePage(pageId);
        await get().initialize();
      });
    },

    async deleteIndexedFile(fileId) {
      await ctx.withoutPageSyncs(async () => {
        await deleteFile(fileId);
        await get().initialize();
      });
    },

    async startFreshLibrary() {
      await startFreshLibrary();
      set({ libraryProblem: null });
      await get().initialize();
    },

    setActiveView(view) {
      set({ activeView: view });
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
  };
};
