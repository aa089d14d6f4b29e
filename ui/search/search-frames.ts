import type { LibraryFrame } from "../library/library-records";
import { normalizeText, searchFields, type SearchFields } from "./search-fields";

export type MatchedField = "exact frame" | "frame" | "page" | "file" | "text" | "tag" | "recent";

export interface SearchResult extends LibraryFrame {
  score: number;
  matchedFields: MatchedField[];
}

const WHOLE_QUERY_TESTS: { label: MatchedField; weight: number; holds: (f: SearchFields, q: string) => boolean }[] = [
  { label: "exact frame", weight: 120, holds: (f, q) => f.name === q },
  { label: "frame", weight: 80, holds: (f, q) => f.name.includes(q) },
  { label: "page", weight: 45, holds: (f, q) => f.page.includes(q) },
  { label: "file", weight: 30, holds: (f, q) => f.file.includes(q) },
  { label: "text", weight: 25, holds: (f, q) => f.text.includes(q) },
  { label: "tag", weight: 35, holds: (f, q) => f.tags.includes(q) },
];

/**
 * Scores frames by plain substring matches of the query. Matching frames come best first,
 * equal scores in the given order; an empty query gives every frame, newest first.
 */
export function searchFrames(query: string, frames: readonly LibraryFrame[]): SearchResult[] {
  const q = normalizeText(query);
  if (q === "") return newestFirst(frames);
  const terms = q.split(/\s+/);

  const matched: LibraryFrame[] = [];
  const scores: number[] = [];
  const labels: MatchedField[][] = [];
  for (const frame of frames) {
    const fields = searchFields(frame);
    const found: MatchedField[] = [];
    let relevance = 0;
    for (const test of WHOLE_QUERY_TESTS) {
      if (test.holds(fields, q)) {
        relevance += test.weight;
        found.push(test.label);
      }
    }

    // Every term is a piece of q, so a field holding q holds every term; and a term has no
    // blanks, so it occurs in the blank-joined fields only inside one of them.
    let occurring: number;
    if (found.length > 0) occurring = terms.length;
    else if (terms.length === 1) occurring = 0;
    else occurring = terms.reduce((count, term) => count + (anyFieldHolds(fields, term) ? 1 : 0), 0);
    if (occurring === terms.length) relevance += 18 * terms.length;
    if (occurring > 0) relevance += 8 * occurring;

    if (relevance > 0) {
      matched.push(frame);
      scores.push(relevance + fields.recency);
      labels.push(found);
    }
  }

  return orderDescending(scores).map((i) => ({ ...matched[i], score: scores[i], matchedFields: labels[i] }));
}

function anyFieldHolds(fields: SearchFields, term: string): boolean {
  return (
    fields.name.includes(term) ||
    fields.page.includes(term) ||
    fields.file.includes(term) ||
    fields.text.includes(term) ||
    fields.tags.includes(term)
  );
}

function newestFirst(frames: readonly LibraryFrame[]): SearchResult[] {
  const times = frames.map((frame) => frame.updatedAt ?? "");
  return orderDescending(times).map((i) => ({ ...frames[i], score: 1, matchedFields: ["recent"] }));
}

/**
 * Positions of `keys` from largest to smallest, equal keys in their given order. Listings
 * usually arrive nearly in order already, which is checked before paying for a sort.
 */
function orderDescending<K extends number | string>(keys: readonly K[]): number[] {
  const order = Array.from(keys, (_, i) => i);
  let sorted = true;
  for (let i = 1; i < keys.length && sorted; i += 1) sorted = keys[i - 1] >= keys[i];
  if (!sorted) order.sort((a, b) => (keys[a] < keys[b] ? 1 : keys[a] > keys[b] ? -1 : a - b));
  return order;
}
