import { useMemoryStorage } from "../test-support/memory-storage";
import { createTestStore, useTestLibrary } from "../test-support/store-kit";

useMemoryStorage();
useTestLibrary();

describe("the open view", () => {
  it("opens and closes files and previews", () => {
    const store = createTestStore();
    store.getState().setActiveView("files");
    store.getState().openFile("f1");
    expect(store.getState()).toMatchObject({ selectedFileId: "f1", activeView: "home" });
    store.getState().setActiveView("search");
    expect(store.getState().selectedFileId).toBe("f1");
    store.getState().closeFile();
    expect(store.getState().selectedFileId).toBeNull();
  });
});
