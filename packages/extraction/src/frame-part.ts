// One frame of a page becomes one frame part of the indexed-file payload: its searchable text,
// tokens, tags, change hash, rounded box and link back into Figma.

import type { IndexedFrame } from "./indexed-file";
import type { FigmaNodeInput } from "./figma-node";
import { FIGMA_WEB_BASE_URL } from "./figma-web";

const MAX_SEARCH_TOKENS = 500;

/** Nearest integer, halves toward positive infinity; never -0. */
function roundCoordinate(value: number): number {
  return Math.round(value) + 0;
}

function finite(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

/**
 * The texts of a node's subtree in document order (text and sticky notes), joined with blanks,
 * whitespace runs made one blank: the visible ones, the hidden ones (under a node with
 * `visible: false`), or all. Walks with its own stack: Figma trees can nest deeper than the
 * script engine's call stack allows.
 */
export function collectText(node: FigmaNodeInput, which: "visible" | "hidden" | "all" = "visible"): string {
  const pieces: string[] = [];
  const stack: { node: FigmaNodeInput; hidden: boolean }[] = [{ node, hidden: false }];
  while (stack.length > 0) {
    const { node: current, hidden: under } = stack.pop()!;
    const hidden = under || current.visible === false;
    if (which === "visible" && hidden) continue;
    const isText = current.type === "TEXT" || current.type === "STICKY";
    if (isText && typeof current.characters === "string" && current.characters && (which !== "hidden" || hidden)) {
      pieces.push(current.characters);
    }
    const children = current.children;
    if (children) for (let i = children.length - 1; i >= 0; i--) stack.push({ node: children[i], hidden });
  }
  if (pieces.length === 0) return "";
  return pieces.join(" ").replace(/\s+/g, " ").trim();
}

// Without the "u" flag the class is tested per UTF-16 code unit, so both halves of a surrogate
// pair (emoji and everything else beyond the Basic Multilingual Plane) become blanks.
const NOT_TOKEN_CHARACTER = /[^a-z0-9_\-\s\u00C0-\u024F\u0370-\u03FF\u0400-\u04FF\u0590-\u05FF\u0600-\u06FF]+/g;

export function buildSearchTokens(text: string): string[] {
  const cleaned = text
    .toLowerCase()
    .replace(/[\r\n]+/g, " ")
    .replace(NOT_TOKEN_CHARACTER, " ")
    .replace(/\s+/g, " ")
    .trim();
  if (!cleaned) return [];
  const tokens = new Set<string>();
  for (const token of cleaned.split(" ")) {
    if (token.length < 2) continue;
    tokens.add(token);
    if (tokens.size === MAX_SEARCH_TOKENS) break;
  }
  return [...tokens];
}

/** Java-style string hash (h = h × 31 + code unit, wrapped to a signed 32-bit integer). */
export function hashText(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return String(h);
}

/**
 * Change hash of a frame: identity, unrounded box, child count and searchable text. Numbers are
 * written in their shortest round-trip form (String of a double), integers without a point.
 */
export function hashNode(node: FigmaNodeInput, textContent: string): string {
  const box = node.absoluteBoundingBox;
  const boxValue = (value: number | undefined) => String(finite(value) ? value + 0 : 0);
  const parts = [
    node.id,
    node.name,
    node.type,
    boxValue(box?.x),
    boxValue(box?.y),
    boxValue(box?.width),
    boxValue(box?.height),
    String(node.children?.length ?? 0),
    textContent,
  ];
  return hashText(parts.join("|"));
}

export function frameLink(fileKey: string, nodeId: string): string {
  return `${FIGMA_WEB_BASE_URL}/file/${fileKey}?node-id=${nodeId.replaceAll(":", "%3A")}`;
}

/** The values that are non-empty text, in order. */
function present(values: readonly (string | undefined)[]): string[] {
  return values.filter((value): value is string => typeof value === "string" && value.length > 0);
}

/** The tag naming a unit's kind: "frame", "component set", "sticky". */
export function unitTag(type: string): string {
  return type.toLowerCase().replaceAll("_", " ");
}

export interface FrameContext {
  fileKey: string;
  pageName: string;
  parentId: string;
  sectionName?: string;
  sortOrder: number;
}

export function buildFramePart(node: FigmaNodeInput, context: FrameContext): IndexedFrame {
  const { fileKey, pageName, parentId, sectionName, sortOrder } = context;
  const box = node.absoluteBoundingBox;
  const rounded = (value: number | undefined) => (finite(value) ? roundCoordinate(value) : undefined);
  const x = rounded(box?.x);
  const y = rounded(box?.y);
  const width = rounded(box?.width);
  const height = rounded(box?.height);
  const sizeTag = width && height ? `${width}x${height}` : undefined;

  // Only what shows is searched. The hash sees hidden text too, apart, so showing a layer is a
  // change; a unit with no hidden text hashes as it always has.
  const textContent = present([node.name, sectionName, pageName, collectText(node)]).join(" ");
  const hiddenText = collectText(node, "hidden");
  const frame: IndexedFrame = {
    id: node.id,
    name: node.name,
    type: node.type,
    parentId,
    sortOrder,
    figmaUrl: frameLink(fileKey, node.id),
    textContent,
    searchTokens: buildSearchTokens(textContent),
    tags: present([pageName, sectionName, unitTag(node.type), sizeTag]),
    hash: hashNode(node, hiddenText ? `${textContent}\u0000hidden ${hiddenText}` : textContent),
  };
  if (sectionName !== undefined) frame.sectionName = sectionName;
  if (x !== undefined) frame.x = x;
  if (y !== undefined) frame.y = y;
  if (width !== undefined) frame.width = width;
  if (height !== undefined) frame.height = height;
  return frame;
}
