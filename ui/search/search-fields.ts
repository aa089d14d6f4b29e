import type { LibraryFrame } from "../library/library-records";

// The searched text of a frame, lower-cased once. Frames listed from the library database are
// frozen and shared between keystrokes, so their fields are kept; any other record is read
// afresh on every search, since its caller may change it between searches.

export interface SearchFields {
  name: string;
  page: string;
  file: string;
  text: string;
  tags: string;
  /** `updatedAt` in milliseconds / 10^13, at least 0; 0 when unreadable. */
  recency: number;
}

const kept = new WeakMap<LibraryFrame, SearchFields>();

export function normalizeText(text: string): string {
  return text.toLowerCase().trim();
}

export function searchFields(frame: LibraryFrame): SearchFields {
  const cacheable = Object.isFrozen(frame) && Object.isFrozen(frame.tags);
  if (cacheable) {
    const fields = kept.get(frame);
    if (fields) return fields;
  }
  const fields: SearchFields = {
    name: normalizeText(frame.name ?? ""),
    page: normalizeText(frame.pageName ?? ""),
    file: normalizeText(frame.fileName ?? ""),
    text: normalizeText(frame.searchText ?? ""),
    tags: normalizeText(Array.isArray(frame.tags) ? frame.tags.join(" ") : ""),
    recency: recencyBonus(frame.updatedAt),
  };
  if (cacheable) kept.set(frame, fields);
  return fields;
}

export function recencyBonus(updatedAt: string | undefined): number {
  const milliseconds = updatedAt ? Date.parse(updatedAt) : NaN;
  return Number.isNaN(milliseconds) ? 0 : Math.max(0, milliseconds / 1e13);
}
