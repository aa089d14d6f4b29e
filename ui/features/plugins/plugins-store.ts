// The Figma plugins that may send files to the app: the pairing a plugin asks for, which the
// designer allows or denies in the app's window, and the plugins paired so far.

import { createStore, type StoreApi } from "zustand/vanilla";
import { failureText } from "../../figma/messages";
import { holdsService } from "../../native/shell";

/** A plugin asking to pair, with the code both it and the app show. */
export interface PendingPairing {
  id: string;
  name: string;
  code: string;
}

export interface PairedPlugin {
  id: string;
  name: string;
  /** When the designer allowed it, ISO-8601. */
  pairedAt: string;
}

export const PAIRING_POLL_MS = 1_000;

export const BRIDGE_PORT_TAKEN_MESSAGE =
  "Another program is using 127.0.0.1:43117, so the Figma plugin cannot send files to Tessary. Close it and restart Tessary.";

export interface PluginsFields {
  /** Plugins pair with the app itself: outside it there are none. */
  available: boolean;
  pending: PendingPairing | null;
  paired: PairedPlugin[];
  /** What the last change to the paired plugins could not do. */
  failure: string | null;
  /** Whether the app holds the plugin's bridge port; another program may have taken it first. */
  bridgeHeld: boolean;
  /** A request for pairings is out; the next poll waits for it. */
  polling: boolean;
  /** The pairing poll, while it runs. */
  timer: ReturnType<typeof setInterval> | null;
}

export interface PluginsActions {
  /** Asks the app whether a plugin waits for an answer. */
  poll(): Promise<void>;
  /** The designer's answer to the pairing on screen. */
  answer(allow: boolean): Promise<void>;
  loadPaired(): Promise<void>;
  forget(id: string): Promise<void>;
  start(): void;
  stop(): void;
}

export type PluginsState = PluginsFields & PluginsActions;
export type PluginsStore = StoreApi<PluginsState>;

/** The app's commands for its plugins. */
export type InvokeCommand = <T>(command: string, args: Record<string, unknown>) => Promise<T>;

export interface PluginsOptions {
  /** The app's commands; none outside the app. */
  invoke?: InvokeCommand;
  log?: Pick<Console, "error">;
  /** Whether the app holds the bridge port (by default, what the shell says). */
  bridgeHeld?: boolean;
}

const outsideTheApp: InvokeCommand = () => Promise.reject(new Error("Plugins pair with the Tessary app only."));

export function createPluginsStore({ invoke = outsideTheApp, log = console, bridgeHeld = holdsService("bridge") }: PluginsOptions): PluginsStore {
  const available = invoke !== outsideTheApp;
  const store = createStore<PluginsState>()((set, get) => ({
    available,
    pending: null,
    paired: [],
    failure: null,
    bridgeHeld,
    polling: false,
    timer: null,

    async poll() {
      if (get().polling) return;
      set({ polling: true });
      try {
        const pending = await invoke<PendingPairing | null>("bridge_pairing_request", {});
        const before = get().pending;
        if (pending?.id !== before?.id) set({ pending: pending ?? null });
      } catch (error) {
        log.error("Tessary could not ask for plugin pairings", error);
      } finally {
        set({ polling: false });
      }
    },

    async answer(allow) {
      const pending = get().pending;
      if (!pending) return;
      set({ pending: null });
      try {
        await invoke("bridge_answer_pairing", { id: pending.id, allow });
      } catch (error) {
        log.error("Tessary could not answer the plugin", error);
      }
      if (allow) await get().loadPaired();
    },

    async loadPaired() {
      try {
        const paired = await invoke<PairedPlugin[]>("bridge_paired_plugins", {});
        set({ paired: Array.isArray(paired) ? paired : [] });
      } catch (error) {
        set({ failure: failureText(error) });
      }
    },

    async forget(id) {
      try {
        await invoke("bridge_forget_plugin", { id });
        set({ failure: null });
      } catch (error) {
        set({ failure: failureText(error) });
      }
      await get().loadPaired();
    },

    start() {
      if (get().timer !== null || !available) return;
      set({ timer: setInterval(() => void get().poll(), PAIRING_POLL_MS) });
    },

    stop() {
      const { timer } = get();
      if (timer !== null) clearInterval(timer);
      set({ timer: null });
    },
  }));
  return store;
}
