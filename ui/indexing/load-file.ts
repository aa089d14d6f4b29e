// Loading a Figma file for indexing, with the fallbacks for files too large or too slow to
// load whole: the whole file (cached), else the outline, else single pages through node reads.

import type { IndexedFilePayload, IndexedFrame } from "@tessary/extraction/indexed-file";
import type { FigmaFileInput, FigmaNodeInput } from "@tessary/extraction/figma-node";
import type { ProgressReporter } from "./progress";
import { buildFileOutline, buildIndexedFile } from "@tessary/extraction/build-payload";
import { extractFrames, isIndexableFrame, isIndexableSection } from "@tessary/extraction/extract-frames";
import { chooseFigmaRoute, getFigmaFile, getFigmaFileShallow, getFigmaNodes, type FigmaRoute } from "../figma/figma-api";
import { readCachedFigmaFile, writeCachedFigmaFile } from "../figma/file-cache";
import { parseFileKey } from "@tessary/extraction/figma-links";
import { failureText } from "../figma/messages";

const NODE_BATCH_SIZE = 20;
/** Units read whole, a few to a request: each answer holds their every layer. */
const UNIT_BATCH_SIZE = 8;
/** A depth no design reaches: the node with its whole subtree. */
const WHOLE_SUBTREE = 1000;
const LARGE_FILE_SIGNS = ["cannot create a string longer", "too large", "large for the rest api", "timed out", "timeout"];

/** Whether a failure means the whole-file path has to be given up for a lighter one. */
export function isLargeFileError(failure: unknown): boolean {
  const text = failureText(failure).toLowerCase();
  return LARGE_FILE_SIGNS.some((sign) => text.includes(sign));
}

/** The whole file from the file cache, else from Figma (and then into the cache). */
export interface WholeFileOptions {
  /** Read Figma even when a copy is cached (a sync must see the file as it is now). */
  fresh?: boolean;
}

export async function loadWholeFile(
  fileLinkOrKey: string,
  route: FigmaRoute,
  onProgress?: ProgressReporter,
  { fresh = false }: WholeFileOptions = {},
): Promise<FigmaFileInput> {
  const cached = fresh ? undefined : readCachedFigmaFile(fileLinkOrKey);
  if (cached) {
    onProgress?.("Using recently loaded Figma file...");
    return cached;
  }
  const file = await getFigmaFile(route, fileLinkOrKey);
  writeCachedFigmaFile(fileLinkOrKey, file);
  return file;
}

export async function loadFileOutline(
  fileLinkOrKey: string,
  state?: string,
  accessToken?: string,
  onProgress?: ProgressReporter,
): Promise<IndexedFilePayload> {
  onProgress?.("Loading Figma file pages...");
  const file = await getFigmaFileShallow(chooseFigmaRoute(state, accessToken), fileLinkOrKey, 1);
  return buildFileOutline(fileLinkOrKey, file);
}

/** The whole-file payload, or the outline when the file is too large to load whole. */
export async function identifyFile(
  fileLinkOrKey: string,
  state?: string,
  accessToken?: string,
  onProgress?: ProgressReporter,
): Promise<IndexedFilePayload> {
  onProgress?.("Loading Figma file...");
  try {
    const file = await loadWholeFile(fileLinkOrKey, chooseFigmaRoute(state, accessToken), onProgress);
    return buildIndexedFile(fileLinkOrKey, file);
  } catch (failure) {
    if (!isLargeFileError(failure)) throw failure;
    onProgress?.("File is large. Loading Figma file pages only...");
    return loadFileOutline(fileLinkOrKey, state, accessToken, onProgress);
  }
}

/** Nodes by id, 20 ids per request, one request after the other; missing ids are skipped. */
export async function loadNodesInBatches(
  fileLinkOrKey: string,
  nodeIds: readonly string[],
  state?: string,
  accessToken?: string,
  depth = 1,
  onProgress?: ProgressReporter,
  batchSize = NODE_BATCH_SIZE,
): Promise<FigmaNodeInput[]> {
  const route = chooseFigmaRoute(state, accessToken);
  const nodes: FigmaNodeInput[] = [];
  for (let start = 0; start < nodeIds.length; start += batchSize) {
    const batch = nodeIds.slice(start, start + batchSize);
    onProgress?.(`Loading containers ${start + batch.length}/${nodeIds.length}...`);
    const result = await getFigmaNodes(route, fileLinkOrKey, batch, depth);
    for (const id of batch) {
      const document = result?.nodes?.[id]?.document;
      if (document) nodes.push(document);
    }
  }
  return nodes;
}

/** A page's units read whole, page by page, numbered from 0: the same rows as the whole file gives. */
export async function loadPageFrames(
  fileLinkOrKey: string,
  page: { id: string; name: string },
  state?: string,
  accessToken?: string,
  onProgress?: ProgressReporter,
): Promise<IndexedFrame[]> {
  return (await readPageFrames(fileLinkOrKey, page, state, accessToken, onProgress)) ?? [];
}

/** As `loadPageFrames`, but undefined when the file in Figma has no such page. */
export async function readPageFrames(
  fileLinkOrKey: string,
  page: { id: string; name: string },
  state?: string,
  accessToken?: string,
  onProgress?: ProgressReporter,
): Promise<IndexedFrame[] | undefined> {
  const [node] = await loadNodesInBatches(fileLinkOrKey, [page.id], state, accessToken, 1, onProgress);
  if (!node) return undefined;
  const read = (ids: readonly string[], depth: number, batch?: number) =>
    loadNodesInBatches(fileLinkOrKey, ids, state, accessToken, depth, onProgress, batch);
  const whole = await withWholeUnits(node, read);
  const seen = new Set<string>();
  const frames: IndexedFrame[] = [];
  for (const frame of extractFrames(whole, parseFileKey(fileLinkOrKey), page.name)) {
    if (seen.has(frame.id)) continue;
    seen.add(frame.id);
    frames.push({ ...frame, sortOrder: frames.length });
  }
  return frames;
}

type ReadNodes = (ids: readonly string[], depth: number, batch?: number) => Promise<FigmaNodeInput[]>;

/**
 * A container read to depth 1 with its units read again whole and its sections walked the same
 * way, to any depth; the rest of its children stay as they came.
 */
async function withWholeUnits(container: FigmaNodeInput, read: ReadNodes): Promise<FigmaNodeInput> {
  const children = container.children ?? [];
  const units = await read(children.filter(isIndexableFrame).map((child) => child.id), WHOLE_SUBTREE, UNIT_BATCH_SIZE);
  const sections = await read(children.filter(isIndexableSection).map((child) => child.id), 1);
  const whole = new Map<string, FigmaNodeInput>(units.map((unit) => [unit.id, unit]));
  for (const section of sections) whole.set(section.id, await withWholeUnits(section, read));
  return { ...container, children: children.map((child) => whole.get(child.id) ?? child) };
}
