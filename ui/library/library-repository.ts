import type { IndexedFilePayload } from "../indexing/indexed-file";
import type { LibraryFile, LibraryFrame, LibraryPage } from "./library-records";

/**
 * Everything the interface asks of the library. Two implementations: the SQL bridge inside the
 * desktop shell and the browser fallback store elsewhere, chosen once at start-up.
 */
export interface LibraryRepository {
  /** Saves a payload's file, pages and frames; gives the file row id. */
  saveIndexedFile(payload: IndexedFilePayload): Promise<string>;
  listFiles(): Promise<LibraryFile[]>;
  listPages(): Promise<LibraryPage[]>;
  listActiveFrames(): Promise<LibraryFrame[]>;
  deletePage(pageId: string): Promise<void>;
  deleteFile(fileId: string): Promise<void>;
  clearLibrary(): Promise<void>;
  recordSearchEvent(query: string, resultCount: number): Promise<void>;
  recordSyncJob(status: string, progress?: number): Promise<void>;
}
