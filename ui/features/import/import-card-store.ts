// The import card: identify a Figma file by its link or key, choose its pages, then index them
// (read their frames, render thumbnails, save). One step runs at a time; a running step shows
// its progress and how long it has been going.

import { createStore, type StoreApi } from "zustand/vanilla";
import { readAccessToken } from "../../figma/credentials";
import { parseFileKey } from "@tessary/extraction/figma-links";
import { resolveImportRoute } from "../../figma/import-route";
import { describeFigmaError } from "../../figma/messages";
import { readRateLimitNotice, rememberRateLimit } from "../../figma/rate-limit";
import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { identifyFile } from "../../indexing/load-file";
import { loadSelectedPages } from "../../indexing/load-selected-pages";
import { renderThumbnails } from "../../indexing/thumbnails";
import type { AppStore } from "../../store/app-store";
import { withTimeout } from "../../shared/with-timeout";
import { countText } from "../../shared/count-text";

export const FIGMA_STEP_LIMIT_MS = 120_000;
export const IDENTIFY_TIMEOUT_MESSAGE = "Figma metadata fetch timed out after 120s while reading file pages.";
export const INDEX_TIMEOUT_MESSAGE = "Figma file indexing timed out after 120s while reading selected pages.";

export type ImportPhase = "idle" | "running" | "success" | "error";

export interface ImportCardState {
  input: string;
  busy: boolean;
  phase: ImportPhase;
  status: string;
  lastStep: string;
  elapsed: number;
  summary: string;
  outline: IndexedFilePayload | null;
  chosenPages: ReadonlySet<string>;
  foundFileId: string | null;
  /** The file the last import saved, for "Open <file>". */
  imported: { fileId: string; name: string } | null;

  editInput(text: string): void;
  chooseAllPages(): void;
  chooseNoPages(): void;
  togglePage(pageId: string): void;
  /** The primary button: identify, or index the chosen pages of the identified file. */
  runPrimary(): Promise<void>;
  identify(): Promise<void>;
  indexSelectedPages(link: string): Promise<void>;
  /** A file of the project browsing card: index it by its key. */
  indexProjectFile(fileKey: string): Promise<void>;
  /** The view went away: stop the clock. */
  dispose(): void;

  /** The clock of the running step, while one runs. */
  ticker: ReturnType<typeof setInterval> | null;
  /** When the running step started, in milliseconds. */
  startedAt: number;
  /**
   * The run whose reports count. A step that timed out is not cancelled: it may go on reading
   * and reporting, and its reports must not overwrite the run's outcome or a later run's progress.
   */
  currentRun: number;
}

export type ImportCardStore = StoreApi<ImportCardState>;

const frameCount = (payload: IndexedFilePayload) => payload.pages.reduce((sum, page) => sum + page.frames.length, 0);

export function createImportCardStore(app: AppStore, clock: { now(): number } = Date): ImportCardStore {
  return createStore<ImportCardState>()((set, get) => {
    const report = (message: string) => set({ lastStep: message, status: message });
    // Each run reports through its own reporter, which falls silent once the run has ended.
    const startRun = () => {
      const run = get().currentRun + 1;
      set({ currentRun: run });
      return {
        step: (message: string) => {
          if (run === get().currentRun) report(message);
        },
        end: () => {
          if (run === get().currentRun) set({ currentRun: run + 1 });
        },
      };
    };
    const tick = () => set({ elapsed: Math.round((clock.now() - get().startedAt) / 1000) });
    const startClock = () => {
      stopClock();
      set({ startedAt: clock.now(), ticker: setInterval(tick, 1000) });
    };
    const stopClock = () => {
      const { ticker } = get();
      if (ticker !== null) clearInterval(ticker);
      set({ ticker: null });
    };

    /** A file with this key is in the library already: point to Files instead of importing again. */
    const alreadyIndexed = (link: string): boolean => {
      const key = parseFileKey(link);
      const file = key ? app.getState().files.find((candidate) => candidate.figmaFileKey === key) : undefined;
      if (!file) return false;
      set({
        foundFileId: file.id,
        phase: "success",
        elapsed: 0,
        summary: "",
        outline: null,
        chosenPages: new Set(),
        status: `${file.name} is already indexed. To add missing pages or refresh existing ones, open Files and use Index page or Sync page under this file.`,
      });
      return true;
    };

    /** The login state to read Figma with (empty: the token route), after the route check. */
    const importRoute = async (link: string): Promise<string> => {
      const state = await resolveImportRoute(app.getState().loginState, () => app.getState().setFigmaAccount(null));
      if (state) app.getState().setLoginState(state);
      const notice = readRateLimitNotice(link, state);
      if (notice) throw new Error(notice);
      return state;
    };

    const fail = (link: string, state: string | undefined, failure: unknown) => {
      // The notice goes under the route that was actually read, so the next attempt by the same
      // route finds it.
      rememberRateLimit(link, state ?? app.getState().loginState, failure);
      const lastStep = get().lastStep;
      set({
        phase: "error",
        status: describeFigmaError(failure) + (lastStep ? ` Last step: ${lastStep}` : ""),
      });
    };

    return {
      input: "",
      busy: false,
      phase: "idle",
      status: "",
      lastStep: "",
      elapsed: 0,
      summary: "",
      outline: null,
      chosenPages: new Set(),
      foundFileId: null,
      imported: null,
      ticker: null,
      startedAt: 0,
      currentRun: 0,

      editInput(text) {
        set({ input: text, summary: "", outline: null, chosenPages: new Set(), foundFileId: null, imported: null });
        if (get().phase !== "running") set({ status: "", lastStep: "", phase: "idle", elapsed: 0 });
      },

      chooseAllPages() {
        set({ chosenPages: new Set(get().outline?.pages.map((page) => page.id) ?? []) });
      },

      chooseNoPages() {
        set({ chosenPages: new Set() });
      },

      togglePage(pageId) {
        const chosen = new Set(get().chosenPages);
        if (chosen.has(pageId)) chosen.delete(pageId);
        else chosen.add(pageId);
        set({ chosenPages: chosen });
      },

      async runPrimary() {
        const { input, outline } = get();
        if (alreadyIndexed(input)) return;
        if (outline && outline.file.key === parseFileKey(input)) await get().indexSelectedPages(input);
        else await get().identify();
      },

      async identify() {
        set({ busy: true, phase: "running", elapsed: 0, lastStep: "", summary: "", outline: null });
        const run = startRun();
        const input = get().input;
        let state: string | undefined;
        try {
          if (!input.trim()) throw new Error("Paste a Figma file URL/key before identifying the file.");
          if (alreadyIndexed(input)) return;
          state = await importRoute(input);
          startClock();
          run.step("Reading Figma file outline...");
          const outline = await withTimeout(
            identifyFile(input, state, readAccessToken(), run.step),
            FIGMA_STEP_LIMIT_MS,
            IDENTIFY_TIMEOUT_MESSAGE,
          );
          tick();
          const frames = frameCount(outline);
          const summary = `${outline.file.name} / ${countText(outline.pages.length, "page")}${frames ? ` / ${countText(frames, "frame")}` : ""}`;
          set({ summary, outline, chosenPages: new Set(outline.pages.map((page) => page.id)), phase: "success" });
          run.step(`File identified: ${summary}. Choose pages to index.`);
        } catch (failure) {
          fail(input, state, failure);
        } finally {
          run.end();
          stopClock();
          set({ busy: false });
        }
      },

      async indexSelectedPages(link) {
        set({ busy: true, phase: "running", elapsed: 0, lastStep: "" });
        const run = startRun();
        let state: string | undefined;
        try {
          if (!link.trim()) throw new Error("Choose a file or paste a Figma file URL/key.");
          if (alreadyIndexed(link)) return;
          state = await importRoute(link);
          const { outline, chosenPages } = get();
          const same = outline !== null && outline.file.key === parseFileKey(link);
          startClock();
          run.step("Reading selected pages...");
          const result = await withTimeout(
            loadSelectedPages(
              link,
              same ? chosenPages : new Set<string>(),
              state,
              readAccessToken(),
              run.step,
              same ? outline : undefined,
            ),
            FIGMA_STEP_LIMIT_MS,
            INDEX_TIMEOUT_MESSAGE,
          );
          const withFrames = result.pages.filter((page) => page.frames.length > 0).length;
          run.step(same ? `Preparing ${countText(withFrames, "selected page")}.` : "File structure loaded.");
          const total = frameCount(result);
          run.step(`Found ${countText(total, "frame")} across ${countText(result.pages.length, "page")}. Rendering thumbnails...`);
          const rendered = await renderThumbnails(link, await app.getState().knownThumbnails(result), state, readAccessToken(), run.step);
          run.step("Saving frames locally...");
          const fileId = await app.getState().importApiPayload(rendered, { openFile: false });
          tick();
          set({ phase: "success", imported: { fileId, name: result.file.name } });
          run.step(`Imported ${countText(total, "frame")} from ${result.file.name}. Ready to index another file.`);
          set({ input: "", summary: "", outline: null, chosenPages: new Set(), foundFileId: null });
        } catch (failure) {
          fail(link, state, failure);
        } finally {
          run.end();
          stopClock();
          set({ busy: false });
        }
      },

      async indexProjectFile(fileKey) {
        set({ input: fileKey });
        await get().indexSelectedPages(fileKey);
      },

      dispose() {
        stopClock();
      },
    };
  });
}
