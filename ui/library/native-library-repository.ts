import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import type { LibraryFile, LibraryPage } from "../model/library-records";
import type { LibraryRepository, LibraryStatus, ThumbnailStatus } from "./library-repository";
import type { SearchWindow } from "../model/search-results";
import { currentWorkspaceId } from "../model/library-ids";
import type { NativeLibraryTransport } from "../native/library-transport";

export interface NativeLibraryOptions {
  workspaceId?: () => string;
}

// The library inside the desktop shell: the native library owns the database and the search,
// and the page asks it for what it shows.
export function createNativeLibraryRepository(
  transport: NativeLibraryTransport,
  options: NativeLibraryOptions = {},
): LibraryRepository {
  const workspaceId = options.workspaceId ?? (() => currentWorkspaceId());
  return {
    keepsThumbnails: true,
    saveIndexedFile: (payload: IndexedFilePayload) => transport.save(workspaceId(), JSON.stringify(payload)),
    listFiles: () => transport.invoke<LibraryFile[]>("library_files", { workspaceId: workspaceId() }),
    listPages: () => transport.invoke<LibraryPage[]>("library_pages", { workspaceId: workspaceId() }),
    searchLibrary: (request) =>
      transport.invoke<SearchWindow>("library_search", { workspaceId: workspaceId(), ...request }),
    deletePage: async (pageId) => void (await transport.invoke("library_delete_page", { pageId })),
    deleteFile: async (fileId) => void (await transport.invoke("library_delete_file", { fileId })),
    clearLibrary: async () => void (await transport.invoke("library_clear", { workspaceId: workspaceId() })),
    recordSearchEvent: async (query, resultCount) =>
      void (await transport.invoke("library_record_search", { query, resultCount })),
    recordSyncJob: async (status, progress = 100) =>
      void (await transport.invoke("library_record_sync_job", { status, progress })),
    useWorkspace: async () => void (await transport.invoke("library_use_workspace", { workspaceId: workspaceId() })),
    takeBridgeSaves: async () => {
      const saved = await transport.invoke<string[] | null>("library_take_bridge_saves", {});
      return Array.isArray(saved) ? saved : [];
    },
    status: () => transport.invoke<LibraryStatus>("library_status", {}),
    keptThumbnails: (fileId, frames) =>
      transport.invoke<Record<string, string>>("library_kept_thumbnails", { fileId, frames }),
    thumbnailStatus: () => transport.invoke<ThumbnailStatus>("library_thumbnail_status", {}),
    startFresh: async () => void (await transport.invoke("library_start_fresh", {})),
  };
}
