import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import type { SearchRequest, SearchWindow } from "../model/search-results";
import type { LibraryFile, LibraryPage } from "../model/library-records";

export interface FrameHash {
  id: string;
  hash: string;
}

/** Web thumbnails still to fetch in this round, and pictures kept since the app started. */
export interface ThumbnailStatus {
  remaining: number;
  kept: number;
}

/** Whether the library is open; when not, why, and where a damaged file was kept. */
export interface LibraryStatus {
  state: "open" | "damaged" | "newer" | "failed";
  message?: string;
  keptAs?: string;
}

/**
 * Everything the interface asks of the library. Two implementations: the native library inside
 * the desktop shell and the browser fallback store elsewhere, chosen once at start-up.
 */
export interface LibraryRepository {
  /** Whether the library keeps pictures itself (and fetches web links), or stores links as given. */
  readonly keepsThumbnails: boolean;
  /** Saves a payload's file, pages and frames; gives the file row id. */
  saveIndexedFile(payload: IndexedFilePayload): Promise<string>;
  listFiles(): Promise<LibraryFile[]>;
  listPages(): Promise<LibraryPage[]>;
  searchLibrary(request: SearchRequest): Promise<SearchWindow>;
  deletePage(pageId: string): Promise<void>;
  deleteFile(fileId: string): Promise<void>;
  clearLibrary(): Promise<void>;
  recordSearchEvent(query: string, resultCount: number): Promise<void>;
  recordSyncJob(status: string, progress?: number): Promise<void>;
  /** Names the workspace the plugin's files are saved into: the signed-in user's. */
  useWorkspace(): Promise<void>;
  /** The files the plugin's payloads were saved to since the last take, oldest first. */
  takeBridgeSaves(): Promise<string[]>;
  status(): Promise<LibraryStatus>;
  /**
   * The kept thumbnail of each of a file's frames whose stored hash is the one given, by node id:
   * those frames need no new render.
   */
  keptThumbnails(fileId: string, frames: readonly FrameHash[]): Promise<Record<string, string>>;
  /** How the background fetch of web thumbnails stands. */
  thumbnailStatus(): Promise<ThumbnailStatus>;
  /** Opens a fresh library in place of a damaged one, which stays where it was kept. */
  startFresh(): Promise<void>;
}
