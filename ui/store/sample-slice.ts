// The sample slice: the built-in sample library, imported into the library or explored in a
// workspace of its own with no one signed in.

import { buildSampleLibraryPayload } from "../indexing/sample-library";
import { currentWorkspaceId } from "../model/library-ids";
import { storeExploringSample } from "../model/current-user";
import type { Slice } from "./store-context";

export const sampleSlice: Slice<"importSampleData" | "exploreSample" | "leaveSample"> = (set, get, ctx) => ({
  async importSampleData() {
    const fileId = await ctx.repository.saveIndexedFile(buildSampleLibraryPayload());
    await get().initialize();
    set({ activeView: "home", selectedFileId: fileId });
  },

  async exploreSample() {
    storeExploringSample(true);
    set({ exploring: true, activeView: "home", selectedFileId: null, query: "", previewFrame: null });
    const files = await ctx.repository.listFiles();
    if (files.length === 0) await ctx.repository.saveIndexedFile(buildSampleLibraryPayload());
    await get().initialize();
  },

  leaveSample() {
    const workspace = currentWorkspaceId();
    storeExploringSample(false);
    set({ exploring: false, activeView: "home", selectedFileId: null, query: "", previewFrame: null });
    if (currentWorkspaceId() !== workspace) void get().initialize();
  },
});
