import { stubCommandBridge } from "../test-support/command-bridge-stub";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { BROWSER_DOCUMENT_KEY } from "./browser-document";
import { chooseLibraryRepository } from "./library-choice";

const storage = useMemoryStorage();

const everything = { query: "", fileId: null, pageName: null, offset: 0, limit: 100 };

describe("chooseLibraryRepository", () => {
  it("keeps the library in the browser fallback store outside the desktop shell, under the current workspace's ids", async () => {
    storage().setItem("tessary-current-user", JSON.stringify({ id: "", email: "ana@example.com" }));
    const library = chooseLibraryRepository();

    const fileId = await library.saveIndexedFile(indexedFile("key", [indexedPage("0:1", [indexedFrame("1:1")])]));

    expect(library.keepsThumbnails).toBe(false);
    expect(fileId).toBe("file-workspace-ana_example_com-key");
    expect(JSON.parse(storage().getItem(BROWSER_DOCUMENT_KEY)!).files[0].workspaceId).toBe("local-workspace");
    expect((await library.searchLibrary(everything)).rows.map((f) => f.id)).toEqual(["file-workspace-ana_example_com-key-1:1"]);
    expect(await library.takeBridgeSaves()).toEqual([]);
  });

  it("asks the native library through the shell's commands inside the desktop shell", async () => {
    const shell = stubCommandBridge((command) => (command === "library_files" ? [] : null));
    const library = chooseLibraryRepository();

    expect(library.keepsThumbnails).toBe(true);
    expect(await library.listFiles()).toEqual([]);
    expect(shell.calls).toEqual([{ command: "library_files", args: { workspaceId: "local-workspace" } }]);
    expect(storage().getItem(BROWSER_DOCUMENT_KEY)).toBeNull();
  });
});
