// The bridge slice: files the Figma plugin sent, saved natively as they arrived, shown once no
// import of the page's own is writing.

import type { Slice } from "./store-context";

export const bridgeSlice: Slice<"pollDesktopBridge"> = (set, get, ctx) => {
  return {
    async pollDesktopBridge() {
      // The plugin's files are saved as they arrive; the page shows them once no import of
      // its own is writing.
      if (get().isWritingIndex) return;
      const saved = await ctx.repository.takeBridgeSaves();
      if (saved.length === 0) return;
      set({ syncStatus: "indexing" });
      void ctx.recordSync("synced");
      await get().initialize();
      set({ syncStatus: "synced", activeView: "home", selectedFileId: saved[saved.length - 1], query: "" });
    },
  };
};
