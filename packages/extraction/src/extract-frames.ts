// Which nodes of a page the library holds, its units: the frames, components, component sets,
// instances and groups that sit on the page or in a section (sections nest to any depth and are
// never units themselves), and the texts and sticky notes there, each a unit of its own kind.

import type { IndexedFrame } from "./indexed-file";
import type { FigmaNodeInput } from "./figma-node";
import { buildFramePart } from "./frame-part";

/** Designers keep a frame out of the library by putting this marker in its name. */
export const NO_INDEX_MARKER = "[NO_INDEX]";

/** The kinds of node that are units when they sit on a page or in a section. */
export const UNIT_TYPES: ReadonlySet<string> = new Set(["FRAME", "COMPONENT", "COMPONENT_SET", "INSTANCE", "GROUP", "TEXT", "STICKY"]);

export function isIndexableFrame(node: FigmaNodeInput): boolean {
  return UNIT_TYPES.has(node.type) && node.visible !== false && !(node.name ?? "").includes(NO_INDEX_MARKER);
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

  // Sections are walked with a stack of their own: designers nest them, and the nesting has no bound.
  const stack: { node: FigmaNodeInput; parentId: string; sectionName?: string }[] = [];
  const pushChildren = (node: FigmaNodeInput, sectionName?: string) => {
    const children = node.children ?? [];
    for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i], parentId: node.id, sectionName });
  };
  pushChildren(container);
  while (stack.length > 0) {
    const { node, parentId, sectionName } = stack.pop()!;
    if (isIndexableFrame(node)) collect(node, parentId, sectionName);
    else if (isIndexableSection(node)) pushChildren(node, node.name);
  }
  return frames;
}
