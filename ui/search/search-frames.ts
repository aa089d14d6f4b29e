import type { LibraryFrame } from "../library/library-records";
import { orderByScore, orderByTextDescending } from "./result-order";
import { matchFrames } from "./frame-matching";
import { normalizeText, searchTableOf, type FieldTable, type SearchFields } from "./search-fields";

export type MatchedField = "exact frame" | "frame" | "page" | "file" | "text" | "tag" | "recent";

export interface SearchResult extends LibraryFrame {
  score: number;
  matchedFields: MatchedField[];
}

// Labels of the whole-query tests, in order; bit i of a match mask stands for label i.
const LABELS: MatchedField[] = ["exact frame", "frame", "page", "file", "text", "tag"];
const LABELS_BY_MASK: readonly MatchedField[][] = Array.from({ length: 1 << LABELS.length }, (_, mask) =>
  LABELS.filter((_, bit) => mask & (1 << bit)),
);

/**
 * Scores frames by plain substring matches of the query. Matching frames come best first,
 * equal scores in the given order; an empty query gives every frame, newest first.
 */
export function searchFrames(query: string, frames: readonly LibraryFrame[]): SearchResult[] {
  const q = normalizeText(query);
  const table = searchTableOf(frames);
  if (q === "") {
    const order = orderByTextDescending(frames.map((frame) => frame.updatedAt ?? ""));
    const results = order.map((i) => resultFor(table, i, RECENT));
    sources.set(results, { table, listed: Int32Array.from(order) });
    return results;
  }
  const { count, positions, relevances, scores, masks } = matchFrames(table, q);
  const order = orderByScore(relevances, scores, count);
  const results = new Array<SearchResult>(count);
  const listed = new Int32Array(count);
  for (let j = 0; j < count; j += 1) {
    const k = order[j];
    listed[j] = positions[k];
    results[j] = resultFor(table, positions[k], relevances[k] * 64 + masks[k]);
  }
  sources.set(results, { table, listed });
  return results;
}

// Views tally whole result lists on every keystroke (page tabs, row heights). Reading a field
// of every result in score order chases pointers all over a big library, so each list keeps
// where its results stand in the listing's arrays, and the tallies read those instead. A list
// counts as the search's own while it keeps its length; nothing changes one in place.
const sources = new WeakMap<readonly SearchResult[], { table: FieldTable; listed: Int32Array }>();

function sourceOf(results: readonly unknown[]) {
  const source = sources.get(results as readonly SearchResult[]);
  return source && source.listed.length === results.length ? source : undefined;
}

/**
 * The page names of a search's results in order of first appearance, each with how many
 * results it has; undefined for a list the search did not return.
 */
export function pageTally(results: readonly unknown[]): { name: string; count: number }[] | undefined {
  const source = sourceOf(results);
  if (!source) return undefined;
  const { table, listed } = source;
  const counts = new Int32Array(table.pageNames.length);
  const seen: number[] = [];
  for (let j = 0; j < listed.length; j += 1) {
    const page = table.pageOrdinal[listed[j]];
    if (counts[page]++ === 0) seen.push(page);
  }
  return seen.map((page) => ({ name: table.pageNames[page], count: counts[page] }));
}

/**
 * Each result's height over its width (3/4 when unknown), in the list's order; undefined for a
 * list the search did not return.
 */
export function resultShapes(results: readonly unknown[]): Float64Array | undefined {
  const source = sourceOf(results);
  if (!source) return undefined;
  const { table, listed } = source;
  const shapes = new Float64Array(listed.length);
  for (let j = 0; j < listed.length; j += 1) shapes[j] = table.shape[listed[j]];
  return shapes;
}

// The mask of an empty query's results, which are all marked "recent" with score 1.
const RECENT = -1;

/**
 * A result for frame i of the table, scored as relevance × 64 + label bits, or RECENT. A frozen
 * frame (as the library lists them) gets a small result that reads the frame's fields through
 * it, and the one built last time when nothing changed, so a keystroke matching the whole
 * library allocates little. Any other record is copied: its caller may change it after the search.
 */
function resultFor(table: FieldTable, i: number, scored: number): SearchResult {
  if (table.keptScored[i] === scored) return table.keptResults[i]!;
  const fields = table.fields[i];
  if (!table.frozen[i]) {
    const score = scored === RECENT ? 1 : Math.floor(scored / 64) + fields.recency;
    return copiedResult(fields.frame, score, (scored === RECENT ? RECENT_LABELS : LABELS_BY_MASK[scored % 64]).slice());
  }
  const result = new FrozenFrameResult(fields, scored) as unknown as SearchResult;
  table.keptResults[i] = result;
  table.keptScored[i] = scored;
  return result;
}

const RECENT_LABELS: readonly MatchedField[] = Object.freeze(["recent"]);
for (const labels of LABELS_BY_MASK) Object.freeze(labels);

/**
 * A result over a frozen frame: every frame field read from the frame, score and labels from its
 * relevance and label bits, and nothing that can be set (searches share these results). It holds
 * two small values only, since a one-letter query over a big library makes one for every frame.
 * Its JSON, and `plainResult`, are the same record a copy would give.
 */
class FrozenFrameResult {
  readonly #fields: SearchFields;
  /** Relevance × 64 + label bits, or RECENT for an empty query's result. */
  readonly #scored: number;

  constructor(fields: SearchFields, scored: number) {
    this.#fields = fields;
    this.#scored = scored;
  }

  get frame(): LibraryFrame {
    return this.#fields.frame;
  }

  get score(): number {
    return this.#scored === RECENT ? 1 : Math.floor(this.#scored / 64) + this.#fields.recency;
  }

  get matchedFields(): readonly MatchedField[] {
    return this.#scored === RECENT ? RECENT_LABELS : LABELS_BY_MASK[this.#scored % 64];
  }

  toJSON(): SearchResult {
    return copiedResult(this.frame, this.score, this.matchedFields.slice());
  }

  // Each frame field by name: one plain property read, where a getter looking a field up by a
  // variable name is many times slower on a whole library.
  get id() {
    return this.#fields.frame.id;
  }

  get fileId() {
    return this.#fields.frame.fileId;
  }

  get pageId() {
    return this.#fields.frame.pageId;
  }

  get figmaNodeId() {
    return this.#fields.frame.figmaNodeId;
  }

  get name() {
    return this.#fields.frame.name;
  }

  get frameType() {
    return this.#fields.frame.frameType;
  }

  get searchText() {
    return this.#fields.frame.searchText;
  }

  get tags() {
    return this.#fields.frame.tags;
  }

  get thumbPath() {
    return this.#fields.frame.thumbPath;
  }

  get imagePath() {
    return this.#fields.frame.imagePath;
  }

  get figmaUrl() {
    return this.#fields.frame.figmaUrl;
  }

  get nodeHash() {
    return this.#fields.frame.nodeHash;
  }

  get parentNodeId() {
    return this.#fields.frame.parentNodeId;
  }

  get sectionName() {
    return this.#fields.frame.sectionName;
  }

  get x() {
    return this.#fields.frame.x;
  }

  get y() {
    return this.#fields.frame.y;
  }

  get width() {
    return this.#fields.frame.width;
  }

  get height() {
    return this.#fields.frame.height;
  }

  get status() {
    return this.#fields.frame.status;
  }

  get sortOrder() {
    return this.#fields.frame.sortOrder;
  }

  get fileName() {
    return this.#fields.frame.fileName;
  }

  get pageName() {
    return this.#fields.frame.pageName;
  }

  get updatedAt() {
    return this.#fields.frame.updatedAt;
  }

  get lastIndexedAt() {
    return this.#fields.frame.lastIndexedAt;
  }
}
/** The result as a record of its own fields only (what spreading or comparing a record needs). */
export function plainResult(result: SearchResult): SearchResult {
  return result instanceof FrozenFrameResult ? result.toJSON() : result;
}

// Written out field by field: copying a record this way is many times faster than spreading it.
function copiedResult(frame: LibraryFrame, score: number, matchedFields: MatchedField[]): SearchResult {
  return {
    id: frame.id,
    fileId: frame.fileId,
    pageId: frame.pageId,
    figmaNodeId: frame.figmaNodeId,
    name: frame.name,
    frameType: frame.frameType,
    searchText: frame.searchText,
    tags: frame.tags,
    thumbPath: frame.thumbPath,
    imagePath: frame.imagePath,
    figmaUrl: frame.figmaUrl,
    nodeHash: frame.nodeHash,
    parentNodeId: frame.parentNodeId,
    sectionName: frame.sectionName,
    x: frame.x,
    y: frame.y,
    width: frame.width,
    height: frame.height,
    status: frame.status,
    sortOrder: frame.sortOrder,
    fileName: frame.fileName,
    pageName: frame.pageName,
    updatedAt: frame.updatedAt,
    lastIndexedAt: frame.lastIndexedAt,
    score,
    matchedFields,
  };
}
