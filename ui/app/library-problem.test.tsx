// @vitest-environment jsdom
// A library file the app could not open: the reason takes the main window's place, and a fresh
// library is started only when the designer asks, for a damaged file only.
import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { LibraryRepository, LibraryStatus } from "../library/library-repository";
import { useMemoryStorage } from "../test-support/memory-storage";
import { storeSignedIn, useTestLibrary } from "../test-support/store-kit";
import { renderApp } from "../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

const DAMAGED: LibraryStatus = {
  state: "damaged",
  message: "The library file is damaged, so Tessary cannot open it. It has been kept, unchanged, as /home/d/kept.db.",
  keptAs: "/home/d/kept.db",
};

/** The real library behind a door that stays shut, as a library that could not be opened, until a fresh start. */
function closedLibrary(status: LibraryStatus) {
  const { repository } = testLibrary();
  let open = false;
  let starts = 0;
  const shut = <T,>(call: () => Promise<T>) => (open ? call() : Promise.reject(new Error(status.message)));
  const closed: LibraryRepository = {
    ...repository,
    listFiles: () => shut(() => repository.listFiles()),
    listPages: () => shut(() => repository.listPages()),
    searchLibrary: (request) => shut(() => repository.searchLibrary(request)),
    status: async () => (open ? { state: "open" } : status),
    startFresh: async () => {
      starts += 1;
      open = true;
    },
  };
  testLibrary().useRepository(closed);
  return { starts: () => starts };
}

it("a damaged file: the reason, where it was kept, and a fresh library on request", async () => {
  storeSignedIn(storage());
  const library = closedLibrary(DAMAGED);
  const { store } = await renderApp();
  expect(screen.getByRole("heading", { name: "Your library file is damaged" })).toBeTruthy();
  expect(screen.getByRole("alert").textContent).toBe(DAMAGED.message);
  expect(library.starts()).toBe(0);

  await userEvent.click(screen.getByRole("button", { name: "Start a fresh library" }));
  await screen.findByRole("heading", { name: "No files indexed yet" });
  expect(library.starts()).toBe(1);
  expect(store.getState().libraryProblem).toBeNull();
});

it("a file from a newer version: the reason, and no fresh start offered", async () => {
  closedLibrary({ state: "newer", message: "This library was saved by a newer version of Tessary. Update Tessary to open it." });
  await renderApp();
  expect(screen.getByRole("heading", { name: "This library is from a newer Tessary" })).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Start a fresh library" })).toBeNull();
});
