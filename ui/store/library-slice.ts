// The library slice: reading the library onto the screen, saving into it and deleting from it.

import { withKnownThumbnails } from "../indexing/known-thumbnails";
import { emptySearchWindow } from "../model/search-results";
import { readStoredFigmaAccount, resolveCurrentUser } from "../model/current-user";
import { FIRST_RESULTS, type SyncStatus } from "./app-state";
import type { Slice } from "./store-context";

type LibraryActions =
  | "start"
  | "initialize"
  | "importApiPayload"
  | "knownThumbnails"
  | "thumbnailStatus"
  | "clearIndexes"
  | "deleteIndexedPage"
  | "deleteIndexedFile"
  | "startFreshLibrary";

export const librarySlice: Slice<LibraryActions> = (set, get, ctx) => {
  const { repository } = ctx;
  // Who is signed in is read when the state is set, not before the library is read: a
  // sign-out, or a login that finished, while the library was being read stays as it is.
  const signedIn = () => {
    const figmaUser = readStoredFigmaAccount();
    return { currentUser: resolveCurrentUser(), figmaUser, isFigmaConnected: Boolean(figmaUser) };
  };

  return {
    start() {
      // The root may mount twice (development checks): the library is read once.
      if (get().started) return;
      set({ started: true });
      void get().initialize();
    },

    async initialize() {
      const load = get().latestLoad + 1;
      set({ latestLoad: load, isLoading: true });
      const searchesBefore = get().latestSearch;
      try {
        // Plugin files are saved into the signed-in user's workspace.
        repository.useWorkspace().catch((error) => ctx.log.error("Tessary could not name the plugin's workspace", error));
        // Asked for in this order, files and pages are answered before the search.
        const filesAndPages = Promise.all([repository.listFiles(), repository.listPages()]);
        const searched = repository.searchLibrary({ query: "", fileId: null, pageName: null, offset: 0, limit: FIRST_RESULTS });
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
        if (!get().libraryShown && load === get().latestLoad) {
          set({ ...library(), ...signedIn(), isLoading: false, libraryShown: true });
        }
        const results = await searched;
        // A search typed meanwhile has put its own results on screen.
        if (load === get().latestLoad) {
          set({ ...library(), ...signedIn(), ...(get().latestSearch === searchesBefore ? { results } : {}), isLoading: false });
        }
      } catch (error) {
        // A library that could not be opened says why, in place of an empty library.
        const status = await repository.status().catch(() => null);
        if (status && status.state !== "open") {
          if (load === get().latestLoad) set({ libraryProblem: status, isLoading: false });
          return;
        }
        ctx.log.error("Failed to initialize Tessary local memory", error);
        if (load === get().latestLoad) {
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

    async importApiPayload(payload, { openFile = true } = {}) {
      set({ writes: get().writes + 1, isWritingIndex: true, syncStatus: "indexing" });
      try {
        let fileId: string;
        try {
          fileId = await repository.saveIndexedFile(payload);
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
        const writes = get().writes - 1;
        set({ writes, isWritingIndex: writes > 0 });
      }
    },

    knownThumbnails(payload, keptCover) {
      return withKnownThumbnails(repository, payload, keptCover);
    },

    thumbnailStatus() {
      return repository.thumbnailStatus();
    },

    async clearIndexes() {
      await ctx.withoutPageSyncs(() => repository.clearLibrary());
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
        await repository.deletePage(pageId);
        await get().initialize();
      });
    },

    async deleteIndexedFile(fileId) {
      await ctx.withoutPageSyncs(async () => {
        await repository.deleteFile(fileId);
        await get().initialize();
      });
    },

    async startFreshLibrary() {
      await repository.startFresh();
      set({ libraryProblem: null });
      await get().initialize();
    },
  };
};
