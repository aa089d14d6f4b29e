// What the application holds and what can be done to it: who is signed in, what the library
// holds, what the search shows and which view is open. The slices of the store carry it out.

import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import type { LibraryFile, LibraryPage } from "../model/library-records";
import type { LibraryStatus, ThumbnailStatus } from "../library/library-repository";
import { emptySearchWindow, type SearchRequest, type SearchResult, type SearchWindow } from "../model/search-results";
import { readExploringSample, readStoredFigmaAccount, resolveCurrentUser, type CurrentUser, type FigmaAccount } from "../model/current-user";
import { readLoginState } from "../figma/credentials";

export type SyncStatus = "idle" | "checking" | "indexing" | "synced" | "error";
export type ActiveView = "home" | "search" | "files" | "import" | "profile";

/** Results a search answers with at once: more than a screenful; the rest come as the view scrolls. */
export const FIRST_RESULTS = 60;

export interface AppStateFields {
  currentUser: CurrentUser | null;
  figmaUser: FigmaAccount | null;
  isFigmaConnected: boolean;
  /**
   * The browser login Figma reads go by (the session route); empty for the token route. The
   * store is its one holder and keeps the stored copy in step.
   */
  loginState: string;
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
  /** Whether web links show as images: only where the library cannot keep pictures itself. */
  webThumbnailsShown: boolean;
}

/**
 * How the store orders its own work, so that late answers stay off screen and removals wait for
 * page syncs. Views have no use for it.
 */
export interface AppWork {
  /** The library has been asked for once (start-up). */
  started: boolean;
  /** The newest reload of the library: only it may put the library on screen. */
  latestLoad: number;
  /** The newest search: only it may show its results. */
  latestSearch: number;
  /** The library has been on screen once (at start-up it shows before the first search ends). */
  libraryShown: boolean;
  /** Imports under way; writing goes on until the last has saved. */
  writes: number;
  /**
   * How many sign-outs there have been. Work that ends by signing someone in (a connection
   * check) compares it with the count when it began, so a sign-out meanwhile is not undone.
   */
  signOuts: number;
  /** Deletes and clears under way. */
  removals: number;
  /** Page syncs under way. */
  pageSyncs: ReadonlySet<Promise<unknown>>;
  /** The background timers have been started; they start once, and a stop is for good. */
  timersStarted: boolean;
  /** The poll of the plugin's bridge saves, while it runs. */
  bridgePoll: ReturnType<typeof setInterval> | null;
}

export interface ImportOptions {
  /** Open the saved file in the main window (default true). */
  openFile?: boolean;
}

export interface AppActions {
  /** Reads the library once, at start-up; later calls do nothing. */
  start(): void;
  initialize(): Promise<void>;
  setQuery(text: string): Promise<void>;
  /** A window of a search's results, for a list the views scroll through. */
  searchRows(request: SearchRequest): Promise<SearchWindow>;
  importSampleData(): Promise<void>;
  /** Opens the sample library in its own workspace, saving it there the first time. */
  exploreSample(): Promise<void>;
  /** Leaves the sample for onboarding; the sample stays in its workspace. */
  leaveSample(): void;
  importApiPayload(payload: IndexedFilePayload, options?: ImportOptions): Promise<string>;
  /**
   * The payload with the pictures the library keeps for its unchanged frames. A page sync carries
   * one page, so its cover may be a frame of another: that keeps the file's kept cover.
   */
  knownThumbnails(payload: IndexedFilePayload, keptCover?: string | null): Promise<IndexedFilePayload>;
  /** How the library's fetch of web thumbnails stands. */
  thumbnailStatus(): Promise<ThumbnailStatus>;
  pollDesktopBridge(): Promise<void>;
  setActiveView(view: ActiveView): void;
  clearIndexes(): Promise<void>;
  deleteIndexedPage(pageId: string): Promise<void>;
  deleteIndexedFile(fileId: string): Promise<void>;
  /**
   * Runs a page sync. A page sync ends by saving its file, which would bring back a file or
   * page deleted, or a library cleared, while it ran: those wait until no page sync runs, and
   * a page sync asked for meanwhile fails with PAGE_SYNC_WAITS_MESSAGE.
   */
  runPageSync<T>(sync: () => Promise<T>): Promise<T>;
  /** Reads, renders and saves one page of a file in the library; gives the status text of a finished sync. */
  syncPage(file: LibraryFile, page: LibraryPage, report: (message: string) => void): Promise<string>;
  /** Syncs several pages of one file from one read of it. */
  syncPages(file: LibraryFile, pages: readonly LibraryPage[], report: (message: string) => void): Promise<void>;
  openFramePreview(frame: SearchResult): void;
  closeFramePreview(): void;
  openFile(fileId: string): void;
  closeFile(): void;
  /** Opens a link in the designer's own browser. */
  openExternal(url: string): Promise<void>;
  setTessaryUser(user: CurrentUser): void;
  signOut(): void;
  /** Signs out of the profile: the login service forgets its sessions, then the profile and account go. */
  signOutCompletely(): Promise<void>;
  /** Drops the expired Figma sign-in and returns to onboarding; the profile and its library stay. */
  signInAgain(): Promise<void>;
  setFigmaAccount(account: FigmaAccount | null): void;
  /** Takes a login state (empty: none) as the one Figma reads go by, and stores it. */
  setLoginState(state: string): void;
  /** Opens a fresh library in place of a damaged one, then reads it. */
  startFreshLibrary(): Promise<void>;
}

export type AppState = AppStateFields & AppWork & AppActions;

export function initialAppState(webThumbnailsShown: boolean): AppStateFields & AppWork {
  const figmaUser = readStoredFigmaAccount();
  return {
    currentUser: resolveCurrentUser(),
    figmaUser,
    isFigmaConnected: Boolean(figmaUser),
    loginState: readLoginState(),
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
    webThumbnailsShown,
    started: false,
    latestLoad: 0,
    latestSearch: 0,
    libraryShown: false,
    writes: 0,
    signOuts: 0,
    removals: 0,
    pageSyncs: new Set(),
    timersStarted: false,
    bridgePoll: null,
  };
}
