// Which nodes of a page the library holds: the page's top-level frames, and the frames directly
// inside its top-level sections. Nothing nested deeper is visited.

import type { IndexedFrame } from "./indexed-file";
import type { FigmaNodeInput } from "./figma-node";
import { buildFramePart } from "./frame-part";

/** Designers keep a frame out of the library by putting this marker in its name. */
export const NO_INDEX_MARKER = "[NO_INDEX]";

export function isIndexableFrame(node: FigmaNodeInput): boolean {
  return node.type === "FRAME" && node.visible !== false && !(node.name ?? "").includes(NO_INDEX_MARKER);
}

export function isIndexableSection(node: FigmaNodeInput): boolean {
  return node.type === "SECTION" && node.visible !== false;
}

/**
 * The frame parts of a page (or any container). When two parts share an id, the later one's
 * values take the first one's place in the list.
 */
export function extractFrames(container: FigmaNodeInput, fileKey: string, pageName: string): IndexedFrame[] {
  const frames: IndexedFrame[] = [];
  const positions = new Map<string, number>();

  const collect = (node: FigmaNodeInput, parentId: string, sectionName?: string) => {
    const earlier = positions.get(node.id);
    const sortOrder = earlier ?? frames.length;
    const part = buildFramePart(node, { fileKey, pageName, parentId, sectionName, sortOrder });
    if (earlier === undefined) {
      positions.set(node.id, frames.length);
      frames.push(part);
    } else {
      frames[earlier] = part;
    }
  };

  for (const child of container.children ?? []) {
    if (isIndexableFrame(child)) {
      collect(child, container.id);
    } else if (isIndexableSection(child)) {
      for (const inner of child.children ?? []) {
        if (isIndexableFrame(inner)) collect(inner, child.id, child.name);
      }
    }
  }
  return frames;
}
