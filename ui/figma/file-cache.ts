// Whole Figma files kept in the web view storage, one entry per file key, so that identifying a
// file and then indexing its pages reads it from Figma once. Entries never expire. A file larger
// than the storage allows is simply not kept; the load that fetched it goes on regardless.

import type { GetFileResponse } from "@figma/rest-api-spec";
import { parseFileKey } from "@tessary/extraction/figma-links";
import { readStored, writeStored } from "../shared/web-storage";

export const FILE_CACHE_PREFIX = "tessary-figma-file-cache:";

interface FileCacheRecord {
  cachedAt: string;
  file: GetFileResponse;
}

export function readCachedFigmaFile(fileLinkOrKey: string): GetFileResponse | undefined {
  const key = parseFileKey(fileLinkOrKey);
  if (!key) return undefined;
  const text = readStored(FILE_CACHE_PREFIX + key);
  if (text === null) return undefined;
  try {
    const record = JSON.parse(text) as Partial<FileCacheRecord> | null;
    const file = record?.file;
    return file && typeof file === "object" ? file : undefined;
  } catch {
    return undefined;
  }
}

export function writeCachedFigmaFile(fileLinkOrKey: string, file: GetFileResponse): void {
  const key = parseFileKey(fileLinkOrKey);
  if (!key) return;
  let text: string;
  try {
    const record: FileCacheRecord = { cachedAt: new Date().toISOString(), file };
    text = JSON.stringify(record);
  } catch {
    // Too large to become one string ("Invalid string length"): certainly too large to keep.
    return;
  }
  writeStored(FILE_CACHE_PREFIX + key, text);
}
