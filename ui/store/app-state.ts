// What the application holds and what can be done to it: who is signed in, what the library
// holds, what the search shows and which view is open. The slices of the store carry it out.

import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import type { LibraryFile, LibraryPage } from "../model/library-records";
import { emptySearchWindow, type LibraryStatus, type SearchWindow } from "../library/library-repository";
import type { SearchResult } from "../library/search-frames";
import { readExploringSample, readStoredFigmaAccount, resolveCurrentUser, type CurrentUser, type FigmaAccount } from "../model/current-user";

export type SyncStatus = "idle" | "checking" | "indexing" | "synced" | "error";
export type ActiveView = "home" | "search" | "files" | "import" | "profile";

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
