import type { LibraryFile, LibraryFrame, LibraryPage } from "../model/library-records";

// The browser fallback store keeps the whole library as one JSON document in the page's
// persistent storage. Storage can be missing, full or hold junk: reads then fall back to the
// last document this page saw, and refused writes are dropped quietly.

export const BROWSER_DOCUMENT_KEY = "tessary-desktop-browser-db";

export interface BrowserSyncJob {
  id: string;
  status: string;
  createdAt: string;
}

export interface BrowserSearchEvent {
  id: string;
  query: string;
  resultCount: number;
  createdAt: string;
}

export interface BrowserDocument {
  files: LibraryFile[];
  pages: LibraryPage[];
  frames: LibraryFrame[];
  syncJobs: BrowserSyncJob[];
  searchEvents: BrowserSearchEvent[];
}

export interface BrowserDocumentStore {
  read(): BrowserDocument;
  /** Stores the document at once, with any history still waiting. */
  write(document: BrowserDocument): void;
  /**
   * Adds history (searches, sync jobs, newest first) and stores it a little later, so the
   * records of a burst of keystrokes cost one write of the whole library instead of one each.
   * Reads see it at once.
   */
  addHistory(history: BrowserHistory): void;
  /** Stores history still waiting. */
  flush(): void;
}

export type BrowserHistory = Partial<Pick<BrowserDocument, "searchEvents" | "syncJobs">>;

export interface BrowserDocumentStoreOptions {
  /** How long history waits before it is stored. */
  delayMs?: number;
}

// Long enough for one write per status cycle (checking, indexing, synced within ~2 s).
export const HISTORY_WRITE_DELAY_MS = 2_500;

export function emptyBrowserDocument(): BrowserDocument {
  return { files: [], pages: [], frames: [], syncJobs: [], searchEvents: [] };
}

export function createBrowserDocumentStore(
  storage: () => Storage | undefined,
  { delayMs = HISTORY_WRITE_DELAY_MS }: BrowserDocumentStoreOptions = {},
): BrowserDocumentStore {
  let memory = emptyBrowserDocument();
  // The stored text `memory` is based on: while storage still holds it, nobody else changed
  // the library and it is not parsed again.
  let storedText: string | undefined;
  // History added here and not stored yet, newest first; it goes on top of whatever is read.
  let waiting: Required<BrowserHistory> = { searchEvents: [], syncJobs: [] };
  let timer: ReturnType<typeof setTimeout> | undefined;

  const withWaiting = (document: BrowserDocument): BrowserDocument =>
    waiting.searchEvents.length === 0 && waiting.syncJobs.length === 0
      ? document
      : {
          ...document,
          searchEvents: [...waiting.searchEvents, ...document.searchEvents],
          syncJobs: [...waiting.syncJobs, ...document.syncJobs],
        };

  // The library part of the text last written: history alone changes it only at its end, so
  // the files, pages and frames are not serialized again.
  let library: { files: unknown; pages: unknown; frames: unknown; text: string } | undefined;
  const documentText = (document: BrowserDocument) => {
    const { files, pages, frames, syncJobs, searchEvents } = document;
    if (!library || library.files !== files || library.pages !== pages || library.frames !== frames) {
      const text = JSON.stringify({ files, pages, frames });
      library = { files, pages, frames, text: text.slice(0, -1) };
    }
    // The same text JSON.stringify gives for the document's five fields in their order.
    return `${library.text},"syncJobs":${JSON.stringify(syncJobs)},"searchEvents":${JSON.stringify(searchEvents)}}`;
  };

  const read = () => {
    try {
      const text = storage()?.getItem(BROWSER_DOCUMENT_KEY);
      if (text && text !== storedText) {
        memory = withWaiting(fromStoredValue(JSON.parse(text)));
        storedText = text;
      }
    } catch {
      // Unreadable: keep what this page last read or wrote.
    }
    return memory;
  };

  const write = (document: BrowserDocument) => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    waiting = { searchEvents: [], syncJobs: [] };
    memory = document;
    storedText = undefined;
    try {
      const text = documentText(document);
      storage()?.setItem(BROWSER_DOCUMENT_KEY, text);
      storedText = text;
    } catch {
      // Storage full or refused: the page keeps working on its in-memory copy, which later
      // reads keep unless another page stores a library of its own.
      try {
        storedText = storage()?.getItem(BROWSER_DOCUMENT_KEY) ?? undefined;
      } catch {
        // Unreadable too: reads keep the copy anyway.
      }
    }
  };

  const flush = () => {
    if (timer !== undefined) write(read());
  };
  // Waiting history is stored before the page goes away.
  globalThis.addEventListener?.("pagehide", flush);

  return {
    read,
    write,
    addHistory({ searchEvents = [], syncJobs = [] }) {
      waiting = { searchEvents: [...searchEvents, ...waiting.searchEvents], syncJobs: [...syncJobs, ...waiting.syncJobs] };
      memory = {
        ...memory,
        searchEvents: [...searchEvents, ...memory.searchEvents],
        syncJobs: [...syncJobs, ...memory.syncJobs],
      };
      timer ??= setTimeout(flush, delayMs);
    },
    flush,
  };
}

function fromStoredValue(value: unknown): BrowserDocument {
  if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error("not a library document");
  const stored = value as Record<string, unknown>;
  return {
    files: list(stored.files),
    pages: list(stored.pages),
    frames: list(stored.frames),
    syncJobs: list(stored.syncJobs),
    searchEvents: list(stored.searchEvents),
  };
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}
