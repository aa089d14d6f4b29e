import type { LibraryFrame } from "../model/library-records";
import type { MatchedField, SearchResult } from "../model/search-results";

// Frame search for the library kept in a plain browser (the desktop app searches natively, with
// the same rules, and a test holds the two to the same answers). Every frame is scored by plain
// substring matches of the query against its name, page, file, text and tags.

const TESTS: [MatchedField, number][] = [
  ["exact frame", 120],
  ["frame", 80],
  ["page", 45],
  ["file", 30],
  ["text", 25],
  ["tag", 35],
];

export function normalizeText(text: string): string {
  return text.toLowerCase().trim();
}

/** A page or file name as searched; anything but text counts as no name. */
function nameText(name: unknown): string {
  return typeof name === "string" ? normalizeText(name) : "";
}

export function recencyBonus(updatedAt: string | undefined): number {
  const milliseconds = updatedAt ? Date.parse(updatedAt) : NaN;
  return Number.isNaN(milliseconds) ? 0 : Math.max(0, milliseconds / 1e13);
}

/**
 * Scores frames by plain substring matches of the query. Matching frames come best first,
 * equal scores in the given order; an empty query gives every frame, newest first.
 */
export function searchFrames(query: string, frames: readonly LibraryFrame[]): SearchResult[] {
  const q = normalizeText(query);
  if (q === "") {
    return frames
      .map((frame, place) => ({ frame, place, time: frame.updatedAt ?? "" }))
      .sort((a, b) => (a.time < b.time ? 1 : a.time > b.time ? -1 : a.place - b.place))
      .map(({ frame }) => ({ ...frame, score: 1, matchedFields: ["recent"] }));
  }
  const terms = q.split(/\s+/);
  const scored: { result: SearchResult; place: number }[] = [];
  frames.forEach((frame, place) => {
    const name = normalizeText(frame.name ?? "");
    const page = nameText(frame.pageName);
    const file = nameText(frame.fileName);
    const text = normalizeText(frame.searchText ?? "");
    const tags = normalizeText(Array.isArray(frame.tags) ? frame.tags.join(" ") : "");
    const holds = [name === q, name.includes(q), page.includes(q), file.includes(q), text.includes(q), tags.includes(q)];
    let relevance = 0;
    const matchedFields: MatchedField[] = [];
    TESTS.forEach(([label, weight], i) => {
      if (holds[i]) {
        relevance += weight;
        matchedFields.push(label);
      }
    });
    // Terms hold no blanks, so one occurs in the fields joined by blanks exactly when it occurs in one of them.
    const fields = [name, page, file, text, tags];
    const occurring = terms.filter((term) => fields.some((field) => field.includes(term))).length;
    if (occurring === terms.length) relevance += 18 * terms.length;
    if (occurring > 0) relevance += 8 * occurring;
    if (relevance > 0) {
      scored.push({ result: { ...frame, score: relevance + recencyBonus(frame.updatedAt), matchedFields }, place });
    }
  });
  return scored.sort((a, b) => b.result.score - a.result.score || a.place - b.place).map(({ result }) => result);
}

/** The page names of a result list in order of first appearance, each with how many results it has. */
export function pageTally(results: readonly Pick<LibraryFrame, "pageName">[]): { name: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const { pageName } of results) counts.set(pageName, (counts.get(pageName) ?? 0) + 1);
  return [...counts].map(([name, count]) => ({ name, count }));
}
