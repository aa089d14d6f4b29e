// The rate-limit notice: after Figma asks us to wait a minute or more before reading a file
// again, the import panel refuses to read that file by the same route until the time is up,
// instead of spending another request that would only be refused.

import { parseFileKey } from "@tessary/extraction/figma-links";
import { retryAfterOf } from "../native/app-error";
import { describeFigmaError } from "./messages";
import { readStored, removeStored, writeStored } from "../shared/web-storage";

export const RATE_LIMIT_PREFIX = "tessary-figma-rate-limit:";
const SHORTEST_REMEMBERED_WAIT_SECONDS = 60;

interface RateLimitNotice {
  retryAt: number;
  message: string;
}

function noticeKey(fileKey: string, state: string): string {
  return `${RATE_LIMIT_PREFIX}${fileKey}:${state || "token"}`;
}

export function rememberRateLimit(fileLinkOrKey: string, state: string, failure: unknown): void {
  const fileKey = parseFileKey(fileLinkOrKey);
  if (!fileKey) return;
  const seconds = retryAfterOf(failure);
  if (seconds < SHORTEST_REMEMBERED_WAIT_SECONDS) return;
  const notice: RateLimitNotice = { retryAt: Date.now() + seconds * 1000, message: describeFigmaError(failure) };
  writeStored(noticeKey(fileKey, state), JSON.stringify(notice));
}

/** The message of a notice still in force for this file and route, else empty text. */
export function readRateLimitNotice(fileLinkOrKey: string, state: string): string {
  const fileKey = parseFileKey(fileLinkOrKey);
  if (!fileKey) return "";
  const key = noticeKey(fileKey, state);
  const text = readStored(key);
  if (text === null) return "";
  let notice: Partial<RateLimitNotice> | null = null;
  try {
    notice = JSON.parse(text) as Partial<RateLimitNotice> | null;
  } catch {
    notice = null;
  }
  const retryAt = notice?.retryAt;
  if (typeof retryAt !== "number" || !(retryAt > Date.now())) {
    removeStored(key);
    return "";
  }
  return typeof notice?.message === "string" ? notice.message : "";
}
