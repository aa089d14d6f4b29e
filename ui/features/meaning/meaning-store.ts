// Search by meaning: whether it is on and how far the app has understood the library, the
// frames related to the query beside its exact results, a frame's similar frames, and the
// "Frames like …" results of "Find similar" or of a picture.

import { createStore, type StoreApi } from "zustand/vanilla";
import { failureText } from "../../figma/messages";
import { currentWorkspaceId } from "../../model/library-ids";
import type { LibraryFrame } from "../../model/library-records";
import type { SearchResult } from "../../model/search-results";

export type MeaningState = "off" | "downloading" | "loading" | "understanding" | "ready" | "failed";

/** How search by meaning stands, as the app tells it. */
export interface MeaningStatus {
  state: MeaningState;
  understood: number;
  frames: number;
  /** Bytes of the model fetched so far, of `downloadTotal`. */
  downloaded: number;
  downloadTotal: number;
  /** What turning it on downloads. */
  downloadBytes: number;
  engineLoaded: boolean;
  message: string;
}

/** Frames found by meaning for one question, a query, a frame or a picture. */
export interface FoundByMeaning {
  rows: SearchResult[];
  pending: boolean;
  failure: string | null;
}

export interface RelatedFrames extends FoundByMeaning {
  query: string;
}

export interface SimilarFrames extends FoundByMeaning {
  frameId: string;
}

export interface FramesLike extends FoundByMeaning {
  title: string;
}

export interface MeaningFields {
  /** Search by meaning runs in the app itself: outside it, it is not offered. */
  available: boolean;
  status: MeaningStatus;
  related: RelatedFrames | null;
  similar: SimilarFrames | null;
  /** The "Frames like …" results on screen, if any. */
  like: FramesLike | null;
  /** A turn on or off that failed, and why. */
  failure: string | null;
  timer: ReturnType<typeof setTimeout> | null;
}

export interface MeaningActions {
  refreshStatus(): Promise<void>;
  turnOn(): Promise<void>;
  turnOff(): Promise<void>;
  /** The related frames of a query, after a short pause (a newer query takes its place). */
  relate(query: string): void;
  /** The frames that look most like this one, for its preview. */
  loadSimilar(frame: LibraryFrame): Promise<void>;
  /** Opens "Frames like <name>". */
  findSimilar(frame: LibraryFrame): Promise<void>;
  /** Opens "Frames like <label>" for a picture: a PNG or JPEG file's bytes in base64. */
  searchByPicture(base64: string, label: string): Promise<void>;
  closeLike(): void;
  start(): void;
  stop(): void;
}

export type MeaningStoreState = MeaningFields & MeaningActions;
export type MeaningStore = StoreApi<MeaningStoreState>;

export type InvokeCommand = <T>(command: string, args: Record<string, unknown>) => Promise<T>;

export interface MeaningOptions {
  /** The app's commands; none outside the app. */
  invoke?: InvokeCommand;
  log?: Pick<Console, "error">;
  /** Puts the results view on screen, for "Frames like …". */
  showResults?: () => void;
  workspaceId?: () => string;
}

/** How often the status is asked for while the app works on it, and when it rests. */
export const STATUS_POLL_MS = 1_500;
export const RESTING_POLL_MS = 15_000;
/** How long typing must pause before the related frames are asked for. */
export const RELATED_PAUSE_MS = 180;
export const SIMILAR_IN_PREVIEW = 8;
export const TURN_ON_FIRST = "Turn on search by meaning in your profile to search by picture.";

const OFF: MeaningStatus = {
  state: "off",
  understood: 0,
  frames: 0,
  downloaded: 0,
  downloadTotal: 0,
  downloadBytes: 0,
  engineLoaded: false,
  message: "",
};

const outsideTheApp: InvokeCommand = () => Promise.reject(new Error("Search by meaning runs in the Tessary app only."));

interface RelatedAnswer {
  rows: (LibraryFrame & { similarity: number })[];
}

const asResults = (answer: RelatedAnswer): SearchResult[] =>
  (Array.isArray(answer?.rows) ? answer.rows : []).map((row) => ({ ...row, score: row.similarity, matchedFields: [] }));

/** Whether frames can be asked for by meaning: the model is there and understanding has begun. */
export const answersQueries = (status: MeaningStatus) => status.state === "understanding" || status.state === "ready";

const thousands = (count: number) => count.toLocaleString("en-US");

/** What the status pill says while the app understands the library; null when it rests. */
export function understandingText(status: MeaningStatus): string | null {
  if (status.state === "downloading") {
    const share = status.downloadTotal > 0 ? Math.floor((100 * status.downloaded) / status.downloadTotal) : 0;
    return `Downloading the meaning model, ${share}%`;
  }
  if (status.state === "loading") return "Loading the meaning model";
  if (status.state === "understanding" && status.understood < status.frames) {
    return `Understanding ${thousands(status.understood)} of ${thousands(status.frames)} frames`;
  }
  return null;
}

/** A size in bytes the way a download is told: "813 MB". */
export function downloadSizeText(bytes: number): string {
  return bytes >= 1e9 ? `${(bytes / 1e9).toFixed(1)} GB` : `${Math.round(bytes / 1e6)} MB`;
}

export function createMeaningStore({
  invoke = outsideTheApp,
  log = console,
  showResults = () => undefined,
  workspaceId = () => currentWorkspaceId(),
}: MeaningOptions): MeaningStore {
  const available = invoke !== outsideTheApp;
  let relatedTimer: ReturnType<typeof setTimeout> | null = null;
  let asked = 0; // the newest question for `like`, so a late answer stays off screen

  const store = createStore<MeaningStoreState>()((set, get) => {
    const ask = async (command: string, args: Record<string, unknown>) =>
      asResults(await invoke<RelatedAnswer>(command, { workspaceId: workspaceId(), ...args }));

    const openLike = async (title: string, command: string, args: Record<string, unknown>) => {
      const question = ++asked;
      set({ like: { title, rows: [], pending: true, failure: null } });
      showResults();
      try {
        const rows = await ask(command, args);
        if (question === asked) set({ like: { title, rows, pending: false, failure: null } });
      } catch (error) {
        if (question === asked) set({ like: { title, rows: [], pending: false, failure: failureText(error) } });
      }
    };

    return {
      available,
      status: OFF,
      related: null,
      similar: null,
      like: null,
      failure: null,
      timer: null,

      async refreshStatus() {
        if (!available) return;
        try {
          const status = await invoke<MeaningStatus>("meaning_status", {});
          set({ status: { ...OFF, ...status } });
        } catch (error) {
          log.error("Tessary could not ask how search by meaning stands", error);
        }
      },

      async turnOn() {
        try {
          await invoke("meaning_turn_on", {});
          set({ failure: null });
        } catch (error) {
          set({ failure: failureText(error) });
        }
        await get().refreshStatus();
        // The poll follows the work from here at its quicker pace.
        if (get().timer !== null) {
          get().stop();
          get().start();
        }
      },

      async turnOff() {
        try {
          await invoke("meaning_turn_off", {});
          set({ failure: null, related: null, similar: null });
        } catch (error) {
          set({ failure: failureText(error) });
        }
        await get().refreshStatus();
      },

      relate(query) {
        if (relatedTimer !== null) clearTimeout(relatedTimer);
        relatedTimer = null;
        const text = query.trim();
        if (!available || text === "" || !answersQueries(get().status)) {
          set({ related: null });
          return;
        }
        set({ related: { query, rows: [], pending: true, failure: null } });
        relatedTimer = setTimeout(() => {
          relatedTimer = null;
          ask("meaning_related", { query: text })
            .then((rows) => {
              if (get().related?.query === query) set({ related: { query, rows, pending: false, failure: null } });
            })
            .catch((error) => {
              if (get().related?.query !== query) return;
              log.error("Tessary could not search by meaning", error);
              set({ related: { query, rows: [], pending: false, failure: failureText(error) } });
            });
        }, RELATED_PAUSE_MS);
      },

      async loadSimilar(frame) {
        if (!available || !answersQueries(get().status)) {
          set({ similar: null });
          return;
        }
        set({ similar: { frameId: frame.id, rows: [], pending: true, failure: null } });
        try {
          const rows = await ask("meaning_similar", { frameId: frame.id, limit: SIMILAR_IN_PREVIEW });
          if (get().similar?.frameId === frame.id) set({ similar: { frameId: frame.id, rows, pending: false, failure: null } });
        } catch (error) {
          if (get().similar?.frameId === frame.id) {
            set({ similar: { frameId: frame.id, rows: [], pending: false, failure: failureText(error) } });
          }
        }
      },

      findSimilar(frame) {
        return openLike(`Frames like ${frame.name}`, "meaning_similar", { frameId: frame.id, limit: 60 });
      },

      async searchByPicture(base64, label) {
        const title = `Frames like ${label}`;
        if (!available || get().status.state === "off") {
          ++asked;
          set({ like: { title, rows: [], pending: false, failure: TURN_ON_FIRST } });
          showResults();
          return;
        }
        await openLike(title, "meaning_picture", { picture: base64, limit: 60 });
      },

      closeLike() {
        ++asked;
        set({ like: null });
      },

      start() {
        if (get().timer !== null || !available) return;
        // Asked often while the app works on it, seldom while it rests.
        const tick = async () => {
          await get().refreshStatus();
          if (get().timer === null) return;
          const { state } = get().status;
          const working = state === "downloading" || state === "loading" || state === "understanding";
          set({ timer: setTimeout(() => void tick(), working ? STATUS_POLL_MS : RESTING_POLL_MS) });
        };
        set({ timer: setTimeout(() => void tick(), 0) });
      },

      stop() {
        const { timer } = get();
        if (timer !== null) clearTimeout(timer);
        if (relatedTimer !== null) clearTimeout(relatedTimer);
        relatedTimer = null;
        set({ timer: null });
      },
    };
  });
  return store;
}
