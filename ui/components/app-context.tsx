import { useEffect, useState } from "react";
import type { StoreApi } from "zustand";
import type { AppState } from "../store/app-state";
import type { AppStore } from "../store/app-store";
import { storeContext } from "./store-context";

const app = storeContext<AppState, AppStore>("application store");

export const AppStoreContext = app.Context;
export const useAppStore = app.useProvided;
/** One value of the application state; the view re-renders when it changes. */
export const useApp = app.useValue;

/**
 * A store for one view's own state, made when the view first shows and dropped with it.
 * `lifecycle` runs while the view is shown and gives back what to do when it goes away.
 */
export function useViewStore<S>(create: () => StoreApi<S>, lifecycle?: (store: StoreApi<S>) => (() => void) | void): StoreApi<S> {
  const [store] = useState(create);
  useEffect(() => lifecycle?.(store), [store]);
  return store;
}
