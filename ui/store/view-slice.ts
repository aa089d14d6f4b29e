// The view slice: which view, file and preview are open, and links opened outside the app.

import type { Slice } from "./store-context";

type ViewActions = "setActiveView" | "openFramePreview" | "closeFramePreview" | "openFile" | "closeFile" | "openExternal";

export const viewSlice: Slice<ViewActions> = (set, _get, ctx) => ({
  setActiveView(view) {
    set({ activeView: view });
  },

  openFramePreview(frame) {
    set({ previewFrame: frame });
  },

  closeFramePreview() {
    set({ previewFrame: null });
  },

  openFile(fileId) {
    set({ selectedFileId: fileId, activeView: "home" });
  },

  closeFile() {
    set({ selectedFileId: null });
  },

  openExternal(url) {
    return ctx.openExternal(url);
  },
});
