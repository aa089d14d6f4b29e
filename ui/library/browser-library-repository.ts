import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { createBrowserDocumentStore, emptyBrowserDocument, type BrowserDocumentStore } from "./browser-document";
import {
  currentWorkspaceId,
  fileRowId,
  LOCAL_WORKSPACE_ID,
  newSearchEventId,
  newSyncJobId,
  nodeRowId,
  nowTimestamp,
  webStorage,
} from "../model/library-ids";
import { pageTally, searchFrames } from "./search-frames";
import type { LibraryFile, LibraryFrame, LibraryPage } from "../model/library-records";
import type { LibraryRepository } from "./library-repository";
import { isKeptThumbnail } from "../model/kept-thumbnail";
import { frameValues, knownFrameCount, pageFrames, payloadFrameCount } from "./payload-values";

// The library outside the desktop shell. It holds one library for whoever is signed in: file
// records say "local-workspace" and listings do not filter by workspace.

export interface BrowserLibraryOptions {
  documents?: BrowserDocumentStore;
  workspaceId?: () => string;
  now?: () => string;
}

export function createBrowserLibraryRepository(options: BrowserLibraryOptions = {}): LibraryRepository {
  const documents = options.documents ?? createBrowserDocumentStore(webStorage);
  const workspaceId = options.workspaceId ?? (() => currentWorkspaceId());
  const now = options.now ?? nowTimestamp;
  // Counts the writes of this page, so a search window tells which state of the library it shows.
  let version = 0;
  const write: BrowserDocumentStore["write"] = (document) => {
    version += 1;
    documents.write(document);
  };
  const activeFrames = () =>
    documents.read().frames.filter((frame) => frame.status !== "stale" && frame.status !== "deleted");

  return {
    keepsThumbnails: false,
    async saveIndexedFile(payload: IndexedFilePayload) {
      const at = now();
      const fileId = fileRowId(workspaceId(), payload.file.key);
      const document = documents.read();
      const file: LibraryFile = {
        id: fileId,
        workspaceId: LOCAL_WORKSPACE_ID,
        figmaFileKey: payload.file.key,
        name: payload.file.name,
        coverThumbPath: payload.file.coverThumbDataUrl ?? null,
        lastIndexedAt: at,
        totalPages: payload.pages.length,
        totalFrames: payloadFrameCount(payload),
        syncStatus: "synced",
        updatedAt: at,
      };
      const pages: LibraryPage[] = [];
      const frames: LibraryFrame[] = [];
      for (const page of payload.pages) {
        const pageId = nodeRowId(fileId, page.id);
        const pageFrameList = pageFrames(page);
        pages.push({
          id: pageId,
          fileId,
          figmaPageId: page.id,
          name: page.name,
          sortOrder: page.sortOrder,
          frameCount: knownFrameCount(page, pageFrameList.length),
          indexedFrameCount: pageFrameList.length,
          fileName: file.name,
          updatedAt: at,
        });
        pageFrameList.forEach((frame, position) => {
          const values = frameValues(fileId, frame, position);
          frames.push({
            ...values,
            fileId,
            pageId,
            imagePath: null,
            status: "active",
            fileName: file.name,
            pageName: page.name,
            updatedAt: at,
            lastIndexedAt: at,
          });
        });
      }
      const savedFrameIds = new Set(frames.map((frame) => frame.id));
      const otherFrames: LibraryFrame[] = [];
      for (const frame of document.frames) {
        if (frame.fileId !== fileId) otherFrames.push(frame);
        else if (!savedFrameIds.has(frame.id)) otherFrames.push({ ...frame, status: "stale", updatedAt: at });
      }
      write({
        ...document,
        files: [file, ...document.files.filter((other) => other.id !== fileId)],
        pages: [...pages, ...document.pages.filter((other) => other.fileId !== fileId)],
        frames: [...frames, ...otherFrames],
      });
      return fileId;
    },

    async listFiles() {
      return documents.read().files;
    },

    async listPages() {
      return documents.read().pages;
    },

    async searchLibrary({ query, fileId, pageName, offset, limit }) {
      const results = searchFrames(query, activeFrames());
      const inFile = fileId === null ? results : results.filter((result) => result.fileId === fileId);
      const shown = pageName === null ? inFile : inFile.filter((result) => result.pageName === pageName);
      return {
        query,
        total: inFile.length,
        pages: pageTally(inFile),
        shown: shown.length,
        offset,
        rows: shown.slice(offset, offset + limit),
        version,
      };
    },

    async deletePage(pageId) {
      const at = now();
      const document = documents.read();
      const owner = document.pages.find((page) => page.id === pageId)?.fileId;
      const pages = document.pages.filter((page) => page.id !== pageId);
      const frames = document.frames.filter((frame) => frame.pageId !== pageId);
      const files = document.files
        .map((file) => (file.id === owner ? recounted(file, pages, frames, at) : file))
        .filter((file) => file.totalPages !== 0);
      write({ ...document, files, pages, frames });
    },

    async deleteFile(fileId) {
      const document = documents.read();
      write({
        ...document,
        files: document.files.filter((file) => file.id !== fileId),
        pages: document.pages.filter((page) => page.fileId !== fileId),
        frames: document.frames.filter((frame) => frame.fileId !== fileId),
      });
    },

    async clearLibrary() {
      write(emptyBrowserDocument());
    },

    async recordSearchEvent(query, resultCount) {
      documents.addHistory({ searchEvents: [{ id: newSearchEventId(), query, resultCount, createdAt: now() }] });
    },

    async recordSyncJob(status, _progress = 100) {
      documents.addHistory({ syncJobs: [{ id: newSyncJobId(), status, createdAt: now() }] });
    },

    // Outside the desktop shell there is no plugin bridge.
    async useWorkspace() {},
    async takeBridgeSaves() {
      return [];
    },

    // The browser store is always there to use.
    async status() {
      return { state: "open" as const };
    },
    async startFresh() {},

    // Pictures stay data URLs here: a frame's is kept while its hash is unchanged.
    async keptThumbnails(fileId, frames) {
      const stored = new Map(
        documents
          .read()
          .frames.filter((frame) => frame.fileId === fileId && frame.status !== "deleted")
          .map((frame) => [frame.figmaNodeId, frame]),
      );
      const kept: Record<string, string> = {};
      for (const { id, hash } of frames) {
        const frame = stored.get(id);
        if (frame && frame.nodeHash === hash && isKeptThumbnail(frame.thumbPath)) kept[id] = frame.thumbPath;
      }
      return kept;
    },
    async thumbnailStatus() {
      return { remaining: 0, kept: 0 };
    },
  };
}

function recounted(file: LibraryFile, pages: LibraryPage[], frames: LibraryFrame[], at: string): LibraryFile {
  return {
    ...file,
    totalPages: pages.filter((page) => page.fileId === file.id).length,
    totalFrames: frames.filter((frame) => frame.fileId === file.id && frame.status !== "stale" && frame.status !== "deleted")
      .length,
    updatedAt: at,
  };
}
