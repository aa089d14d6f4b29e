// The indexed-file payload: the one record that travels from indexing (the Figma REST route,
// the design-tool plugin through the bridge, the sample library) to the library store.

// Frames from the plugin (and the sample library) may leave out what the store can do
// without: parent, order and tokens are optional.
export interface IndexedFrame {
  id: string;
  name: string;
  type: string;
  parentId?: string;
  sectionName?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  sortOrder?: number;
  figmaUrl: string;
  textContent: string;
  searchTokens?: string[];
  tags: string[];
  hash: string;
  thumbDataUrl?: string;
}

export interface IndexedPage {
  id: string;
  name: string;
  sortOrder: number;
  frameCount?: number;
  frames: IndexedFrame[];
}

export interface IndexedFileInfo {
  key: string;
  name: string;
  url: string;
  coverNodeId?: string;
  coverThumbDataUrl?: string;
}

export interface IndexedFilePayload {
  source: "figma-plugin";
  syncId: string;
  partial?: boolean;
  file: IndexedFileInfo;
  pages: IndexedPage[];
}
