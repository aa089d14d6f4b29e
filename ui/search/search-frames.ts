import type { LibraryFrame } from "../library/library-records";
import { orderByScore, orderByTextDescending } from "./result-order";
import { matchFrames } from "./frame-matching";
import { normalizeText, searchFieldsOf, type SearchFields } from "./search-fields";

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
  const fields = searchFieldsOf(frames);
  if (q === "") {
    const order = orderByTextDescending(frames.map((frame) => frame.updatedAt ?? ""));
    return order.map((i) => resultFor(frames[i], fields[i], 1, RECENT));
  }
  const { positions, relevances, scores, masks } = matchFrames(fields, q);
  const order = orderByScore(relevances, scores);
  return order.map((k) => resultFor(frames[positions[k]], fields[positions[k]], relevances[k], masks[k]));
}

// The mask of an empty query's results, which are all marked "recent" with score 1.
const RECENT = -1;

/**
 * A result for a frame; for a frozen frame the one built last time when nothing changed, so a
 * keystroke that changes few scores allocates few results. Such results are frozen, since
 * searches share them.
 */
function resultFor(frame: LibraryFrame, fields: SearchFields, relevance: number, mask: number): SearchResult {
  if (fields.keptResult && fields.keptRelevance === relevance && fields.keptMask === mask) return fields.keptResult;
  const result =
    mask === RECENT
      ? asResult(frame, 1, ["recent"])
      : asResult(frame, relevance + fields.recency, LABELS_BY_MASK[mask].slice());
  if (Object.isFrozen(frame)) {
    Object.freeze(result.matchedFields);
    fields.keptResult = Object.freeze(result);
    fields.keptRelevance = relevance;
    fields.keptMask = mask;
  }
  return result;
}

// Written out field by field: copying a record this way is many times faster than spreading
// it, which matters when a one-letter query matches the whole library.
function asResult(frame: LibraryFrame, score: number, matchedFields: MatchedField[]): SearchResult {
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
