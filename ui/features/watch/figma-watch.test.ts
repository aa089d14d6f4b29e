import { AppError } from "../../native/app-error";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import type { LibraryFile, LibraryPage } from "../../model/library-records";
import { AUTO_SYNC_KEY, CHECK_EVERY_MS, FIRST_CHECK_MS, type ReadFileMeta } from "./figma-watch";
import { FAKE_TIMERS, createTestStore, settle, storeSignedIn, useTestLibrary, type TestStores } from "../../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

const SAVED = "2025-03-01T10:00:00.000Z";
const BEFORE = "2025-03-01T09:00:00.000Z";
const AFTER = "2025-03-01T11:00:00.000Z";

const file = (key: string) =>
  indexedFile(
    key,
    [
      indexedPage("0:1", [indexedFrame("1:1", { name: `${key} login` })], { name: "Auth" }),
      indexedPage("0:2", [indexedFrame("2:1", { name: `${key} pricing` })], { name: "Billing", sortOrder: 1 }),
    ],
    { file: { key, name: `File ${key}`, url: `https://www.figma.com/file/${key}` } },
  );

/** A Figma whose files were last touched at the given times; an Error fails that file's read. */
function figmaTouched(times: Record<string, string | Error>) {
  const asked: string[] = [];
  const readMeta: ReadFileMeta = async (key) => {
    asked.push(key);
    const time = times[key];
    if (time instanceof Error) throw time;
    return { lastTouchedAt: time ?? BEFORE };
  };
  return { asked, readMeta };
}

async function libraryWith(...keys: string[]) {
  await testLibrary().library.setClock(SAVED);
  for (const key of keys) await testLibrary().repository.saveIndexedFile(file(key));
}

interface Setup {
  readMeta: ReadFileMeta;
  syncPages?: (file: LibraryFile, pages: readonly LibraryPage[]) => Promise<void>;
}

async function signedInStore({ readMeta, syncPages }: Setup): Promise<TestStores> {
  storeSignedIn(storage());
  const store = createTestStore({ watch: { readMeta, syncPages, readThumbnailStatus: async () => ({ remaining: 0, kept: 0 }) } });
  await store.getState().initialize();
  return store;
}

const changedKeys = (store: TestStores) =>
  store.watch
    .getState()
    .changedFileIds.map((id) => store.getState().files.find((candidate) => candidate.id === id)?.figmaFileKey);

afterEach(() => vi.useRealTimers());

describe("checking Figma for changes", () => {
  it("marks the files touched in Figma after their pages were saved, on start and every 15 minutes", async () => {
    await libraryWith("a", "b", "c");
    vi.useFakeTimers({ ...FAKE_TIMERS, now: Date.parse(AFTER) });
    const figma = figmaTouched({ a: AFTER, b: BEFORE, c: new AppError("Figma API returned 404 Not Found: {}", "notFound") });
    const store = await signedInStore(figma);

    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS);
    await settle();
    expect(figma.asked.sort()).toEqual(["a", "b", "c"]);
    expect(changedKeys(store)).toEqual(["a"]);
    expect(store.watch.getState()).toMatchObject({ lastCheckedAt: Date.parse(AFTER) + FIRST_CHECK_MS, retryAt: null });

    figma.asked.length = 0;
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    await settle();
    expect(figma.asked).toHaveLength(3);
  });

  it("plans the next check when Figma cannot be reached, keeping what it knew", async () => {
    await libraryWith("a");
    vi.useFakeTimers({ ...FAKE_TIMERS, now: Date.parse(AFTER) });
    const times: Record<string, string | Error> = { a: AFTER };
    const figma = figmaTouched(times);
    const store = await signedInStore(figma);
    await store.watch.getState().checkNow();
    expect(changedKeys(store)).toEqual(["a"]);

    times.a = new Error("Could not resolve host: api.figma.com");
    await store.watch.getState().checkNow();
    expect(store.watch.getState()).toMatchObject({ retryAt: Date.now() + CHECK_EVERY_MS, checking: false });
    expect(changedKeys(store)).toEqual(["a"]);

    times.a = new AppError('Figma API returned 429 Too Many Requests: {"status":429} retry-after=3600', "rateLimited", 3600);
    await store.watch.getState().checkNow();
    expect(store.watch.getState().retryAt).toBe(Date.now() + 3600_000);
  });

  it("reads nothing from Figma for the sample library or without a Figma account", async () => {
    await libraryWith("a");
    const figma = figmaTouched({ a: AFTER });
    const store = createTestStore({ watch: { readMeta: figma.readMeta } });
    await store.getState().initialize();
    await store.watch.getState().checkNow();
    store.setState({ isFigmaConnected: true, exploring: true });
    await store.watch.getState().checkNow();
    expect(figma.asked).toEqual([]);
  });
});

describe("syncing changed files", () => {
  it("syncs each changed file's indexed pages in one go and unmarks the files it synced", async () => {
    await libraryWith("a", "b", "c");
    const synced: string[] = [];
    const figma = figmaTouched({ a: AFTER, b: AFTER });
    const store = await signedInStore({
      ...figma,
      syncPages: async (changed, pages) => {
        synced.push(`${changed.figmaFileKey}: ${pages.map((page) => page.name).join(", ")}`);
        if (changed.figmaFileKey === "b") throw new Error("Figma API returned 500 Internal Server Error: {}");
      },
    });
    await store.watch.getState().checkNow();
    expect(changedKeys(store).sort()).toEqual(["a", "b"]);

    await store.watch.getState().syncChangedFiles();
    expect(synced.sort()).toEqual(["a: Auth, Billing", "b: Auth, Billing"]);
    expect(changedKeys(store)).toEqual(["b"]);
    expect(store.watch.getState().syncing).toBeNull();
    expect(store.watch.getState().syncFailure).toContain("File b:");
  });

  it("syncs as soon as changes are noticed when kept in sync automatically, and remembers the choice", async () => {
    await libraryWith("a");
    const synced: string[] = [];
    const store = await signedInStore({
      ...figmaTouched({ a: AFTER }),
      syncPages: async (_file, pages) => void synced.push(...pages.map((page) => page.name)),
    });
    store.watch.getState().setAutoSync(true);
    expect(storage().getItem(AUTO_SYNC_KEY)).toBe("true");
    await store.watch.getState().checkNow();
    expect(synced.sort()).toEqual(["Auth", "Billing"]);
    expect(changedKeys(store)).toEqual([]);
  });
});

describe("the thumbnail fetch", () => {
  it("reads the library again once a round of fetched pictures ends", async () => {
    await libraryWith("a");
    const statuses = [
      { remaining: 40, kept: 10 },
      { remaining: 0, kept: 50 },
      { remaining: 0, kept: 50 },
      { remaining: 0, kept: 51 }, // a round too short for any poll to see it running
    ];
    storeSignedIn(storage());
    const store = createTestStore({ watch: { readMeta: figmaTouched({}).readMeta, readThumbnailStatus: async () => statuses.shift()! } });
    await store.getState().initialize();
    const initialize = vi.spyOn(store.getState(), "initialize");
    store.setState({ initialize });

    await store.watch.getState().pollThumbnails();
    expect(store.watch.getState().thumbnailsRemaining).toBe(40);
    expect(initialize).not.toHaveBeenCalled();
    await store.watch.getState().pollThumbnails();
    expect(initialize).toHaveBeenCalledTimes(1);
    await store.watch.getState().pollThumbnails();
    expect(initialize).toHaveBeenCalledTimes(1);
    await store.watch.getState().pollThumbnails();
    expect(initialize).toHaveBeenCalledTimes(2);
  });
});
