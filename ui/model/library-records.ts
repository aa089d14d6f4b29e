// The plain records that the library store hands to the rest of the interface. Field names
// follow the interface's camel case; the SQL rows behind them use the columns' snake case.

export interface LibraryFile {
  id: string;
  workspaceId: string;
  figmaFileKey: string;
  name: string;
  coverThumbPath: string | null;
  lastIndexedAt: string;
  totalPages: number;
  totalFrames: number;
  syncStatus: string;
  updatedAt: string;
}

export interface LibraryPage {
  id: string;
  fileId: string;
  figmaPageId: string;
  name: string;
  sortOrder: number;
  /** The page's frame count as last known from Figma. */
  frameCount: number;
  /** How many of the page's frames are active in the library. */
  indexedFrameCount: number;
  fileName: string;
  updatedAt: string;
}

export interface LibraryFrame {
  id: string;
  fileId: string;
  pageId: string;
  figmaNodeId: string;
  name: string;
  frameType: string;
  searchText: string;
  tags: string[];
  thumbPath: string;
  imagePath: string | null;
  figmaUrl: string;
  nodeHash: string | null;
  parentNodeId: string | null;
  sectionName: string | null;
  x: number | null;
  y: number | null;
  width: number | null;
  height: number | null;
  status: string;
  sortOrder: number;
  fileName: string;
  pageName: string;
  updatedAt: string;
  lastIndexedAt: string;
}

/** The label of a unit that is not a frame, by its Figma type: "Component", "Sticky note". */
export function unitLabel(frameType: string): string | null {
  const labels: Record<string, string> = {
    COMPONENT: "Component",
    COMPONENT_SET: "Component set",
    INSTANCE: "Instance",
    GROUP: "Group",
    TEXT: "Text",
    STICKY: "Sticky note",
  };
  return labels[frameType] ?? null;
}
