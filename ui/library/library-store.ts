import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { shellLibraryTransport } from "../native/library-transport";
import { isDesktopShell } from "../native/shell";
import { createBrowserLibraryRepository } from "./browser-library-repository";
import type { LibraryFile, LibraryPage } from "../model/library-records";
import type {
  FrameHash,
  LibraryRepository,
  LibraryStatus,
  SearchRequest,
  SearchWindow,
  ThumbnailStatus,
} from "./library-repository";
import { createNativeLibraryRepository } from "./native-library-repository";

// The library operations the rest of the interface calls. The repository behind them is
// chosen once, on first use: the native library inside the desktop shell, the browser fallback
// store anywhere else.

let chosen: LibraryRepository | undefined;

export function libraryRepository(): LibraryRepository {
  chosen ??= isDesktopShell() ? createNativeLibraryRepository(shellLibraryTransport) : createBrowserLibraryRepository();
  return chosen;
}

/** Puts a repository in place (tests, or a caller that built its own); none restores the default choice. */
export function setLibraryRepository(repository: LibraryRepository | undefined): void {
  chosen = repository;
}

export function saveIndexedFile(payload: IndexedFilePayload): Promise<string> {
  return libraryRepository().saveIndexedFile(payload);
}

export function listFiles(): Promise<LibraryFile[]> {
  return libraryRepository().listFiles();
}

export function listPages(): Promise<LibraryPage[]> {
  return libraryRepository().listPages();
}

export function searchLibrary(request: SearchRequest): Promise<SearchWindow> {
  return libraryRepository().searchLibrary(request);
}

export function deletePage(pageId: string): Promise<void> {
  return libraryRepository().deletePage(pageId);
}

export function deleteFile(fileId: string): Promise<void> {
  return libraryRepository().deleteFile(fileId);
}

export function clearLibrary(): Promise<void> {
  return libraryRepository().clearLibrary();
}

export function recordSearchEvent(query: string, resultCount: number): Promise<void> {
  return libraryRepository().recordSearchEvent(query, resultCount);
}

export function recordSyncJob(status: string, progress = 100): Promise<void> {
  return libraryRepository().recordSyncJob(status, progress);
}

export function useLibraryWorkspace(): Promise<void> {
  return libraryRepository().useWorkspace();
}

export function takeBridgeSaves(): Promise<string[]> {
  return libraryRepository().takeBridgeSaves();
}

export function libraryStatus(): Promise<LibraryStatus> {
  return libraryRepository().status();
}

/** Whether web links show as images: only where the library cannot keep pictures itself. */
export function webThumbnailsShown(): boolean {
  return !libraryRepository().keepsThumbnails;
}

export function keptThumbnails(fileId: string, frames: readonly FrameHash[]): Promise<Record<string, string>> {
  return libraryRepository().keptThumbnails(fileId, frames);
}

export function thumbnailStatus(): Promise<ThumbnailStatus> {
  return libraryRepository().thumbnailStatus();
}

export function startFreshLibrary(): Promise<void> {
  return libraryRepository().startFresh();
}
