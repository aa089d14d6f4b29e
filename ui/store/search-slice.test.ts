// Searching as the designer types: the newest search shows, and each is recorded.
import { twoPageFile } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { createTestStore, useTestLibrary, type TestStores } from "../test-support/store-kit";

useMemoryStorage();
const testLibrary = useTestLibrary();
const names = (store: TestStores) => store.getState().results.rows.map((result) => result.name);
const searchEvents = () =>
  testLibrary().library.rows<{ query: string; result_count: number }>("SELECT query, result_count FROM search_events");

describe("setQuery", () => {
  it("searches, records the text as typed and switches to the search view", async () => {
    await testLibrary().repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();
    await store.getState().initialize();

    await store.getState().setQuery("Modal");

    expect(store.getState()).toMatchObject({ query: "Modal", activeView: "search" });
    expect(names(store)).toEqual(["Pricing modal"]);
    expect(searchEvents()).toEqual([{ query: "Modal", result_count: 1 }]);
  });

  it("treats a single blank as a search for everything, shown as recent", async () => {
    await testLibrary().repository.saveIndexedFile(twoPageFile("k"));
    const store = createTestStore();

    await store.getState().setQuery(" ");

    expect(store.getState().activeView).toBe("search");
    expect(store.getState().results.total).toBe(3);
    expect(store.getState().results.rows.every((result) => result.matchedFields.join() === "recent")).toBe(true);
    expect(searchEvents()).toEqual([{ query: " ", result_count: 3 }]);
  });

  it("leaves the view as it is when the box is cleared, and records the empty search", async () => {
    const store = createTestStore();
    store.setState({ activeView: "files" });
    await store.getState().setQuery("");
    expect(store.getState().activeView).toBe("files");
    expect(searchEvents()).toEqual([{ query: "", result_count: 0 }]);
  });

  it("shows the newest search when an older one finishes after it", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    let releaseFirst!: () => void;
    const firstSearch = new Promise<void>((resolve) => (releaseFirst = resolve));
    let calls = 0;
    useRepository({
      ...repository,
      async searchLibrary(request) {
        if (++calls === 1) await firstSearch;
        return repository.searchLibrary(request);
      },
    });
    const store = createTestStore();

    const first = store.getState().setQuery("L");
    await store.getState().setQuery("Login");
    releaseFirst();
    await first;

    expect(store.getState().query).toBe("Login");
    expect(names(store)).toEqual(["Login"]);
  });

  it("shows the newer search when the library refuses the older one's place", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    let calls = 0;
    useRepository({
      ...repository,
      async searchLibrary(request) {
        if (++calls === 1) throw new Error("A newer search took this one's place");
        return repository.searchLibrary(request);
      },
    });
    const error = vi.fn();
    const store = createTestStore({ console: { error } });

    const first = store.getState().setQuery("L");
    await store.getState().setQuery("Login");
    await first;

    expect(names(store)).toEqual(["Login"]);
    expect(error).not.toHaveBeenCalled();
  });

  it("still shows results when the search cannot be recorded", async () => {
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(twoPageFile("k"));
    useRepository({ ...repository, recordSearchEvent: () => Promise.reject(new Error("database is locked")) });
    const store = createTestStore();
    await store.getState().setQuery("signup");
    expect(names(store)).toEqual(["Signup"]);
  });
});
