import type { NativeLibraryTransport } from "../native/library-transport";
import { createNativeLibraryRepository } from "./native-library-repository";
import { indexedFile, indexedPage } from "../test-support/indexed-file-fixtures";

// The page's side of the native library: which command each operation calls, with what, and
// what it gives back. (The library itself is tested natively, and the interface's tests run on it.)

function recording(answers: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const saves: [string, string][] = [];
  const transport: NativeLibraryTransport = {
    async invoke<T>(command: string, args: Record<string, unknown>) {
      calls.push([command, args]);
      if (answers[command] instanceof Error) throw answers[command];
      return (answers[command] ?? null) as T;
    },
    async save(workspaceId, payloadText) {
      saves.push([workspaceId, payloadText]);
      return "file-id";
    },
  };
  return { transport, calls, saves };
}

describe("the native library repository", () => {
  it("calls the library's commands for the workspace of the moment", async () => {
    let workspace = "workspace-a";
    const { transport, calls } = recording({ library_take_bridge_saves: ["f1", "f2"] });
    const repository = createNativeLibraryRepository(transport, { workspaceId: () => workspace });

    await repository.listFiles();
    workspace = "workspace-b";
    await repository.listPages();
    await repository.searchLibrary({ query: "Login", fileId: "f", pageName: null, offset: 60, limit: 60 });
    await repository.deletePage("p");
    await repository.deleteFile("f");
    await repository.clearLibrary();
    await repository.recordSearchEvent(" Login ", 3);
    await repository.recordSyncJob("synced");
    await repository.useWorkspace();
    expect(await repository.takeBridgeSaves()).toEqual(["f1", "f2"]);

    expect(calls).toEqual([
      ["library_files", { workspaceId: "workspace-a" }],
      ["library_pages", { workspaceId: "workspace-b" }],
      ["library_search", { workspaceId: "workspace-b", query: "Login", fileId: "f", pageName: null, offset: 60, limit: 60 }],
      ["library_delete_page", { pageId: "p" }],
      ["library_delete_file", { fileId: "f" }],
      ["library_clear", { workspaceId: "workspace-b" }],
      ["library_record_search", { query: " Login ", resultCount: 3 }],
      ["library_record_sync_job", { status: "synced", progress: 100 }],
      ["library_use_workspace", { workspaceId: "workspace-b" }],
      ["library_take_bridge_saves", {}],
    ]);
  });

  it("saves a payload's JSON into the workspace and gives the file row id", async () => {
    const { transport, saves } = recording();
    const repository = createNativeLibraryRepository(transport, { workspaceId: () => "workspace-a" });
    const payload = indexedFile("key", [indexedPage("0:1", [])]);
    expect(await repository.saveIndexedFile(payload)).toBe("file-id");
    expect(saves).toEqual([["workspace-a", JSON.stringify(payload)]]);
  });

  it("lets the library's failures through with their text", async () => {
    const { transport } = recording({ library_files: new Error("Could not read the library database: disk I/O error") });
    const repository = createNativeLibraryRepository(transport);
    await expect(repository.listFiles()).rejects.toThrow("Could not read the library database: disk I/O error");
  });
});
