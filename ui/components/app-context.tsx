import { createContext, useContext, useEffect, useState } from "react";
import { useStore, type StoreApi } from "zustand";
import type { AppState, AppStore } from "../store/app-store";
import type { FigmaWatchState } from "../features/watch/figma-watch";
import type { PluginsState } from "../features/plugins/plugins-store";

export const AppStoreContext = createContext<AppStore | null>(null);

export function useAppStore(): AppStore {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error("The application store is missing from the view tree.");
  return store;
}

/** One value of the application state; the view re-renders when it changes. */
export function useApp<T>(select: (state: AppState) => T): T {
  return useStore(useAppStore(), select);
}

/** One value of the watch on Figma (changes, thumbnails being fetched). */
export function useWatch<T>(select: (state: FigmaWatchState) => T): T {
  return useStore(useAppStore().watch, select);
}

/** One value of the paired plugins and the pairing waiting for an answer. */
export function usePlugins<T>(select: (state: PluginsState) => T): T {
  return useStore(useAppStore().plugins, select);
}

/**
 * A store for one view's own state, made when the view first shows and dropped with it.
 * `lifecycle` runs while the view is shown and gives back what to do when it goes away.
 */
export function useViewStore<S>(create: () => StoreApi<S>, lifecycle?: (store: StoreApi<S>) => (() => void) | void): StoreApi<S> {
  const [store] = useState(create);
  useEffect(() => lifecycle?.(store), [store]);
  return store;
}
