import type { LibraryFile, LibraryFrame, LibraryPage } from "./library-records";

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
  write(document: BrowserDocument): void;
}

export function emptyBrowserDocument(): BrowserDocument {
  return { files: [], pages: [], frames: [], syncJobs: [], searchEvents: [] };
}

export function createBrowserDocumentStore(storage: () => Storage | undefined): BrowserDocumentStore {
  let memory = emptyBrowserDocument();
  return {
    read() {
      try {
        const text = storage()?.getItem(BROWSER_DOCUMENT_KEY);
        if (text) memory = fromStoredValue(JSON.parse(text));
      } catch {
        // Unreadable: keep what this page last read or wrote.
      }
      return memory;
    },
    write(document) {
      memory = document;
      try {
        storage()?.setItem(BROWSER_DOCUMENT_KEY, JSON.stringify(document));
      } catch {
        // Storage full or refused: the page keeps working on its in-memory copy.
      }
    },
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
