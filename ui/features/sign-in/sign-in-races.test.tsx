// @vitest-environment jsdom
import { act, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { storeLoginState } from "../../figma/credentials";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY } from "../../model/current-user";
import { ACCOUNT, createTestStore, serveHeldAccountCheck, serveLoginService, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";
import { renderApp, startApp } from "../../test-support/render-app";

// Signing in and out while slower work is still under way: the later act stands.

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

/** The library's frames listed only once `release` is called. */
async function libraryListedLater() {
  const { repository, useRepository } = testLibrary();
  await repository.saveIndexedFile(indexedFile("k", [indexedPage("0:1", [indexedFrame("1:1")])]));
  let release = () => {};
  const gate = new Promise<void>((resolve) => (release = resolve));
  useRepository({ ...repository, searchLibrary: async (request) => (await gate, repository.searchLibrary(request)) });
  return () => release();
}

it("stays signed out after Sign out during the Profile view's connection check", async () => {
  storeSignedIn(storage());
  storeLoginState("tessary-1");
  const { release, meAsked } = serveHeldAccountCheck();
  const { store } = await renderApp();
  act(() => store.getState().setActiveView("profile"));
  await waitFor(() => expect(meAsked()).toBe(true));

  await userEvent.click(screen.getByRole("button", { name: "Sign out" }));
  await screen.findByRole("heading", { name: "Create your Tessary account" });
  await act(async () => release());
  await new Promise((resolve) => setTimeout(resolve, 50));

  expect(storage().getItem(FIGMA_ACCOUNT_KEY)).toBeNull();
  expect(storage().getItem(CURRENT_USER_KEY)).toBeNull();
  expect(store.getState().figmaUser).toBeNull();
  expect(screen.getByRole("heading", { name: "Create your Tessary account" })).toBeTruthy();
});

it("stays in the main window when a browser login completes while the library is read at start", async () => {
  const release = await libraryListedLater();
  storeLoginState("tessary-1");
  const service = serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
  const store = createTestStore();
  const roots: string[] = [];
  store.subscribe((state) => {
    const root = state.currentUser && state.figmaUser ? "main" : "onboarding";
    if (roots.at(-1) !== root) roots.push(root);
  });
  startApp(store);
  await waitFor(() => expect(store.getState().figmaUser).toEqual(ACCOUNT));

  release();
  await waitFor(() => expect(store.getState().isLoading).toBe(false));
  // The library on disk is the designer's: the window opens at Home with it.
  await waitFor(() => expect(store.getState().activeView).toBe("home"));
  await screen.findByRole("heading", { name: "1 indexed file" });

  expect(roots.slice(roots.indexOf("main"))).toEqual(["main"]);
  // The poll connected once; the import view, open until the library was read, checked once.
  expect(service.paths().filter((path) => path.startsWith("/api/figma/me"))).toHaveLength(2);
});
