// Noticing what changed in Figma, and the thumbnails still being fetched. On start and every 15
// minutes the metadata of each indexed file is read (a light read); a file touched in Figma
// after its pages were last saved is "changed", and syncing the changed files runs the page
// sync of each of their indexed pages, one file at a time. Offline, or when Figma cannot be
// reached, the library works as always and the next check is planned.

import { createStore, type StoreApi } from "zustand/vanilla";
import { readAccessToken } from "../../figma/credentials";
import { chooseFigmaRoute, getFigmaFileMeta } from "../../figma/figma-api";
import { describeFigmaError } from "../../figma/messages";
import { kindOf, retryAfterOf } from "../../native/app-error";
import { readStored, writeStored } from "../../shared/web-storage";
import type { LibraryFile, LibraryPage } from "../../model/library-records";
import type { ThumbnailStatus } from "../../library/library-repository";
import { isPageIndexed } from "../../indexing/page-sync";
import type { AppState } from "../../store/app-state";

export const CHECK_EVERY_MS = 15 * 60_000;
export const THUMBNAIL_POLL_MS = 2_000;
/** The first check waits this long after start, leaving the start to showing the library. */
export const FIRST_CHECK_MS = 3_000;
/** How many newly kept thumbnails make the library on screen worth reading again. */
const SHOW_THUMBNAILS_EVERY = 60;
export const AUTO_SYNC_KEY = "tessary.autoSyncChangedFiles";

export interface FigmaWatchFields {
  /** Files (row ids) changed in Figma since their pages were last saved. */
  changedFileIds: string[];
  /** When the last check finished, in milliseconds. */
  lastCheckedAt: number | null;
  /** The last check failed: when the next one runs. */
  retryAt: number | null;
  /** When the next check is planned. */
  nextCheckAt: number | null;
  checking: boolean;
  /** The changed files being synced: how far, and the file under way. */
  syncing: { done: number; total: number; fileName: string } | null;
  /** What the last sync of changed files could not do; null when it did everything. */
  syncFailure: string | null;
  thumbnailsRemaining: number;
  /** Sync changed files as soon as they are noticed. */
  autoSync: boolean;
  /** Newly kept thumbnails the library on screen has been read again for. */
  keptShown: number;
  /** The thumbnail poll, while it runs. */
  thumbnailPoll: ReturnType<typeof setInterval> | null;
  /** The planned check, while one is planned. */
  nextCheck: ReturnType<typeof setTimeout> | null;
}

export interface FigmaWatchActions {
  /** Reads every indexed file's metadata and marks those changed in Figma. */
  checkNow(): Promise<void>;
  /** Syncs the indexed pages of every changed file, one file at a time. */
  syncChangedFiles(): Promise<void>;
  setAutoSync(on: boolean): void;
  /** Asks the library how the thumbnail fetch stands; reads the library again as pictures arrive. */
  pollThumbnails(): Promise<void>;
  start(): void;
  stop(): void;
}

export type FigmaWatchState = FigmaWatchFields & FigmaWatchActions;
export type FigmaWatchStore = StoreApi<FigmaWatchState>;

/** What Figma says of a file: when its content last changed. */
export type ReadFileMeta = (fileKey: string) => Promise<{ lastTouchedAt: string }>;

export interface FigmaWatchOptions {
  now?: () => number;
  log?: Pick<Console, "error">;
  readMeta?: ReadFileMeta;
  readThumbnailStatus?: () => Promise<ThumbnailStatus>;
  /** Syncs a file's indexed pages, reading the file once. */
  syncPages?: (file: LibraryFile, pages: readonly LibraryPage[]) => Promise<void>;
}


/** When the file's pages were last saved: the oldest of its indexed pages, else the file's own time. */
export function savedAt(file: LibraryFile, pages: readonly LibraryPage[]): number {
  const times = pages
    .filter((page) => page.fileId === file.id && isPageIndexed(page))
    .map((page) => Date.parse(page.updatedAt))
    .filter((time) => !Number.isNaN(time));
  return times.length > 0 ? Math.min(...times) : Date.parse(file.lastIndexedAt);
}

// Figma not finding one file, as opposed to the sign-in or the network failing for all.
function isRefusalOfOneFile(failure: unknown): boolean {
  return kindOf(failure) === "notFound";
}

/** "14:05": the local time of day a planned check runs. */
export function clockText(at: number): string {
  const time = new Date(at);
  return `${String(time.getHours()).padStart(2, "0")}:${String(time.getMinutes()).padStart(2, "0")}`;
}

/** What the watch needs of the application store. */
export interface WatchedApp {
  getState(): Pick<
    AppState,
    "isFigmaConnected" | "exploring" | "files" | "pages" | "loginState" | "initialize" | "thumbnailStatus" | "runPageSync" | "syncPages"
  >;
}

export function createFigmaWatch(app: WatchedApp, options: FigmaWatchOptions = {}): FigmaWatchStore {
  const now = options.now ?? Date.now;
  const log = options.log ?? console;
  const readMeta: ReadFileMeta =
    options.readMeta ??
    (async (fileKey) => {
      const answer = await getFigmaFileMeta(chooseFigmaRoute(app.getState().loginState, readAccessToken()), fileKey);
      return { lastTouchedAt: answer.file.last_touched_at };
    });
  const readThumbnails = options.readThumbnailStatus ?? (() => app.getState().thumbnailStatus());
  const syncPages = options.syncPages ?? ((file, pages) => app.getState().syncPages(file, pages, () => undefined));

  return createStore<FigmaWatchState>()((set, get) => {
    const planCheck = (delay: number) => {
      const planned = get().nextCheck;
      if (planned !== null) clearTimeout(planned);
      const nextCheck = setTimeout(() => {
        set({ nextCheck: null });
        get().checkNow().catch((error) => log.error("Tessary could not check Figma for changes", error));
      }, delay);
      set({ nextCheckAt: now() + delay, nextCheck });
    };

    return {
      changedFileIds: [],
      lastCheckedAt: null,
      retryAt: null,
      nextCheckAt: null,
      checking: false,
      syncing: null,
      syncFailure: null,
      thumbnailsRemaining: 0,
      autoSync: readStored(AUTO_SYNC_KEY) === "true",
      keptShown: 0,
      thumbnailPoll: null,
      nextCheck: null,

      async checkNow() {
        const { isFigmaConnected, exploring, files } = app.getState();
        if (!isFigmaConnected || exploring || get().checking) {
          planCheck(CHECK_EVERY_MS);
          return;
        }
        set({ checking: true });
        const changed: string[] = [];
        try {
          for (const file of files) {
            let touched: number;
            try {
              touched = Date.parse((await readMeta(file.figmaFileKey)).lastTouchedAt);
            } catch (failure) {
              // A file this account cannot open (any more) is left out; anything else ends the check.
              if (isRefusalOfOneFile(failure)) continue;
              throw failure;
            }
            // Pages may have been synced while this check ran: the newest list counts.
            if (touched > savedAt(file, app.getState().pages)) changed.push(file.id);
          }
        } catch (failure) {
          const wait = retryAfterOf(failure) * 1000;
          const retryAt = now() + Math.max(wait, CHECK_EVERY_MS);
          set({ checking: false, retryAt });
          log.error("Tessary could not check Figma for changes", describeFigmaError(failure));
          planCheck(retryAt - now());
          return;
        }
        set({ checking: false, changedFileIds: changed, lastCheckedAt: now(), retryAt: null });
        planCheck(CHECK_EVERY_MS);
        if (changed.length > 0 && get().autoSync) await get().syncChangedFiles();
      },

      async syncChangedFiles() {
        if (get().syncing) return;
        const ids = get().changedFileIds;
        const failures: string[] = [];
        set({ syncFailure: null });
        for (const [index, id] of ids.entries()) {
          const file = app.getState().files.find((candidate) => candidate.id === id);
          if (!file) continue;
          set({ syncing: { done: index, total: ids.length, fileName: file.name } });
          const indexed = app.getState().pages.filter((candidate) => candidate.fileId === id && isPageIndexed(candidate));
          let synced = true;
          // One read of the file serves all of its pages.
          try {
            await app.getState().runPageSync(() => syncPages(file, indexed));
          } catch (failure) {
            synced = false;
            failures.push(`${file.name}: ${describeFigmaError(failure)}`);
          }
          if (synced) set({ changedFileIds: get().changedFileIds.filter((changed) => changed !== id) });
        }
        set({ syncing: null, syncFailure: failures.length > 0 ? failures.join("\n") : null });
      },

      setAutoSync(on) {
        writeStored(AUTO_SYNC_KEY, on ? "true" : "false");
        set({ autoSync: on });
        if (on && get().changedFileIds.length > 0) void get().syncChangedFiles();
      },

      async pollThumbnails() {
        const status = await readThumbnails();
        set({ thumbnailsRemaining: status.remaining });
        // Pictures replace links in rows already on screen: the library is read again once a
        // batch has arrived, and when the round ends.
        const roundEnded = status.remaining === 0;
        const { keptShown } = get();
        if (status.kept > keptShown && (roundEnded || status.kept - keptShown >= SHOW_THUMBNAILS_EVERY)) {
          set({ keptShown: status.kept });
          await app.getState().initialize();
        }
      },

      start() {
        if (get().thumbnailPoll !== null) return;
        const thumbnailPoll = setInterval(() => {
          get().pollThumbnails().catch((error) => log.error("Tessary could not read the thumbnail fetch", error));
        }, THUMBNAIL_POLL_MS);
        set({ thumbnailPoll });
        planCheck(FIRST_CHECK_MS);
      },

      stop() {
        const { thumbnailPoll, nextCheck } = get();
        if (thumbnailPoll !== null) clearInterval(thumbnailPoll);
        if (nextCheck !== null) clearTimeout(nextCheck);
        set({ thumbnailPoll: null, nextCheck: null, nextCheckAt: null });
      },
    };
  });
}
