// Rendering the real root view over a real application store and a SQLite library, for the
// component tests (which run in jsdom).

import { render, screen, waitFor } from "@testing-library/react";
import type { AppStores } from "../app/app-stores";
import { createTestStore } from "./store-kit";
import { App, StoresProvider } from "../app/app";
import type { ReactNode } from "react";

/** The root view at once, while its library is still being read. */
export function startApp(store: AppStores = createTestStore()) {
  return { store, ...render(<App store={store} />) };
}

/** The root view once its library has been read and the loading panel has gone. */
export async function renderApp(store: AppStores = createTestStore()) {
  const view = startApp(store);
  await waitFor(() => expect(store.getState().isLoading).toBe(false));
  await waitFor(() => expect(screen.queryByText("Warming up local memory")).toBeNull());
  return view;
}

/** One view over the page's stores, without the root around it. */
export function renderInStores(store: AppStores, view: ReactNode) {
  return render(<StoresProvider stores={store}>{view}</StoresProvider>);
}
