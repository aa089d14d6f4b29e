import { useMemoryStorage } from "../test-support/memory-storage";
import { createTestStore, useTestLibrary } from "../test-support/store-kit";

useMemoryStorage();
useTestLibrary();

describe("importSampleData", () => {
  it("imports the sample library and opens it", async () => {
    const store = createTestStore();
    store.setState({ activeView: "profile" });
    await store.getState().importSampleData();
    expect(store.getState()).toMatchObject({ activeView: "home", selectedFileId: "file-workspace-test-pelura-mobile-app" });
    expect(store.getState().results.total).toBe(6);
  });
});
