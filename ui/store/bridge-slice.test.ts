// What the Figma plugin saved through the bridge, shown once no import of the page is writing.
import { twoPageFile } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { BRIDGE_POLL_MS } from "./app-store";
import { FAKE_TIMERS, createTestStore, settle, useTestLibrary } from "../test-support/store-kit";

useMemoryStorage();
const testLibrary = useTestLibrary();

afterEach(() => vi.useRealTimers());

describe("pollDesktopBridge", () => {
  // A payload as the plugin posts one: the library saves it at once.
  const postFromPlugin = async (payload: unknown) => {
    await testLibrary().repository.useWorkspace();
    return testLibrary().library.postFromPlugin(payload);
  };

  it("shows what the plugin saved and opens the file saved last", async () => {
    await postFromPlugin(twoPageFile("first"));
    await postFromPlugin(twoPageFile("second"));
    const store = createTestStore();
    store.setState({ query: "x", activeView: "files" });

    await store.getState().pollDesktopBridge();

    expect(store.getState().files.map((file) => file.figmaFileKey).sort()).toEqual(["first", "second"]);
    expect(store.getState()).toMatchObject({
      syncStatus: "synced",
      activeView: "home",
      selectedFileId: "file-workspace-test-second",
      query: "",
    });
    // What was shown is not shown again.
    const before = store.getState();
    await store.getState().pollDesktopBridge();
    expect(store.getState()).toBe(before);
  });

  it("waits while an import is writing", async () => {
    await postFromPlugin(twoPageFile("k"));
    const store = createTestStore();
    store.setState({ isWritingIndex: true });
    await store.getState().pollDesktopBridge();
    expect(store.getState().files).toEqual([]);
    store.setState({ isWritingIndex: false });
    await store.getState().pollDesktopBridge();
    expect(store.getState().files).toHaveLength(1);
  });

  it("changes nothing when the plugin saved nothing", async () => {
    const store = createTestStore();
    store.setState({ syncStatus: "idle", activeView: "profile" });
    const before = store.getState();
    await store.getState().pollDesktopBridge();
    expect(store.getState()).toBe(before);
  });

  it("refuses a payload the library cannot take, and shows nothing for it", async () => {
    await expect(postFromPlugin({ source: "figma-plugin", syncId: "no file" })).rejects.toThrow(
      "Invalid payload: file must be an object",
    );
    const store = createTestStore();
    const before = store.getState();
    await store.getState().pollDesktopBridge();
    expect(store.getState()).toBe(before);
  });

  it("ends without a change when taking fails, and the timer keeps polling", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    let takes = 0;
    testLibrary().useRepository({
      ...testLibrary().repository,
      takeBridgeSaves: async () => {
        takes++;
        throw new Error("the library is closing");
      },
    });
    const error = vi.fn();
    const store = createTestStore({ console: { error } });
    await store.getState().initialize();

    vi.advanceTimersByTime(BRIDGE_POLL_MS * 2);
    await settle();

    expect(takes).toBe(2);
    expect(error).toHaveBeenCalledWith("Tessary could not import bridge payloads", new Error("the library is closing"));
    expect(store.getState().syncStatus).toBe("idle");
  });
});
