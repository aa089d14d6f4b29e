// Rendering the real root view over a real application store and a SQLite library, for the
// component tests (which run in jsdom).

import { render, screen, waitFor } from "@testing-library/react";
import type { AppStores } from "../app/app-stores";
import { createTestStore } from "./store-kit";
import { App } from "../app/app";

export async function renderApp(store: AppStores = createTestStore()) {
  const view = render(<App store={store} />);
  await waitFor(() => expect(store.getState().isLoading).toBe(false));
  await waitFor(() => expect(screen.queryByText("Warming up local memory")).toBeNull());
  return { store, ...view };
}
