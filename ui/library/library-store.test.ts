import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { createNativeTestLibrary } from "../test-support/native-library";
import { BROWSER_DOCUMENT_KEY } from "./browser-document";
import { listFiles, saveIndexedFile, searchLibrary, setLibraryRepository, takeBridgeSaves } from "./library-store";

const storage = useMemoryStorage();

afterEach(() => setLibraryRepository(undefined));

const everything = { query: "", fileId: null, pageName: null, offset: 0, limit: 100 };

describe("the library store", () => {
  it("keeps the library in the browser fallback store outside the desktop shell, under the current workspace's ids", async () => {
    storage().setItem("tessary-current-user", JSON.stringify({ id: "", email: "ana@example.com" }));

    const fileId = await saveIndexedFile(indexedFile("key", [indexedPage("0:1", [indexedFrame("1:1")])]));

    expect(fileId).toBe("file-workspace-ana_example_com-key");
    expect(JSON.parse(storage().getItem(BROWSER_DOCUMENT_KEY)!).files[0].workspaceId).toBe("local-workspace");
    expect((await searchLibrary(everything)).rows.map((f) => f.id)).toEqual(["file-workspace-ana_example_com-key-1:1"]);
    expect(await takeBridgeSaves()).toEqual([]);
  });

  it("runs every operation on the repository put in place", async () => {
    const library = createNativeTestLibrary({ workspaceId: () => "workspace-x" });
    try {
      setLibraryRepository(library.repository);
      await saveIndexedFile(indexedFile("key", []));
      expect((await listFiles()).map((f) => f.id)).toEqual(["file-workspace-x-key"]);
      expect(storage().getItem(BROWSER_DOCUMENT_KEY)).toBeNull();
    } finally {
      await library.dispose();
    }
  });
});
