import type { IndexedFilePayload } from "../indexing/indexed-file";
import { isDesktopShell } from "../native/shell";
import { createBrowserLibraryRepository } from "./browser-library-repository";
import type { LibraryFile, LibraryFrame, LibraryPage } from "./library-records";
import type { LibraryRepository } from "./library-repository";
import { createSqlLibraryRepository } from "./sql-library-repository";

// The library operations the rest of the interface calls. The repository behind them is
// chosen once, on first use: the SQL bridge inside the desktop shell, the browser fallback
// store anywhere else.

let chosen: LibraryRepository | undefined;

export function libraryRepository(): LibraryRepository {
  chosen ??= isDesktopShell() ? createSqlLibraryRepository() : createBrowserLibraryRepository();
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

export function listActiveFrames(): Promise<LibraryFrame[]> {
  return libraryRepository().listActiveFrames();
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
