import { AppError } from "../native/app-error";
import { useMemoryStorage } from "../test-support/memory-storage";
import {
  FILE_TOO_LARGE_MESSAGE,
  LOGIN_SERVICE_UNREACHABLE_MESSAGE,
  OAUTH_APP_MISSING_MESSAGE,
  describeFigmaError,
  describeLoginError,
} from "./messages";
import { RATE_LIMIT_PREFIX, readRateLimitNotice, rememberRateLimit } from "./rate-limit";

const RATE_LIMITED = "Figma is rate limiting file-content reads for this account/app";
const HINT = ". This is usually tied to the Figma user's seat and plan, not the file size.";

describe("describeFigmaError", () => {
  it.each([
    [
      "a session-route 429 with every detail",
      new AppError(
        'Figma API 429 Too Many Requests retry-after=120 plan-tier=starter rate-limit-type=low upgrade-link=https://x: {"status":429}',
        "rateLimited",
        120,
      ),
      `${RATE_LIMITED} (retry-after 120s, plan starter, limit low)${HINT}`,
    ],
    [
      "details read case-insensitively, up to a colon",
      new AppError("Figma API 429 Too Many Requests Retry-After=5 PLAN-TIER=pro: body", "rateLimited", 5),
      `${RATE_LIMITED} (retry-after 5s, plan pro)${HINT}`,
    ],
    [
      "a token-route 429 without details",
      new AppError("Figma Images API returned 429 Too Many Requests: {}", "rateLimited"),
      `${RATE_LIMITED}${HINT}`,
    ],
    // The kind decides, never the wording.
    ["a rate limit only named in words", new Error("Rate limit exceeded 429"), "Rate limit exceeded 429"],
    ["a string too long for the engine", new Error("Cannot create a string longer than 0x1fffffe8 characters"), FILE_TOO_LARGE_MESSAGE],
    ["an invalid string length", new RangeError("Invalid string length"), FILE_TOO_LARGE_MESSAGE],
    ["the large-file words in another case", "invalid string length", "invalid string length"],
    ["any other failure, unchanged", "Figma API returned 403 Forbidden: {}", "Figma API returned 403 Forbidden: {}"],
    [
      "a time-out whose byte count happens to contain 429",
      "Operation timed out after 90001 milliseconds with 14290 out of 52428800 bytes received",
      "Operation timed out after 90001 milliseconds with 14290 out of 52428800 bytes received",
    ],
    ["an error-like object", { message: "No connected Figma session" }, "No connected Figma session"],
  ])("translates %s", (_case, failure, expected) => {
    expect(describeFigmaError(failure)).toBe(expected);
  });
});

describe("describeLoginError", () => {
  it.each([
    ["an unknown OAuth app", "OAuth app with client id X doesn't exist", OAUTH_APP_MISSING_MESSAGE],
    ["an unknown client id", new Error("Client ID does not exist"), OAUTH_APP_MISSING_MESSAGE],
    ["an OAuth app that is fine", "OAuth app refused the scope", "OAuth app refused the scope"],
    ["Chromium's network error", new TypeError("Failed to fetch"), LOGIN_SERVICE_UNREACHABLE_MESSAGE],
    ["Firefox's network error", new TypeError("NetworkError when attempting to fetch resource."), LOGIN_SERVICE_UNREACHABLE_MESSAGE],
    ["WebKit's network error", new TypeError("Load failed"), LOGIN_SERVICE_UNREACHABLE_MESSAGE],
    ["anything else, unchanged", "Missing state.", "Missing state."],
  ])("translates %s", (_case, failure, expected) => {
    expect(describeLoginError(failure)).toBe(expected);
  });
});

describe("rate-limit notice", () => {
  const storage = useMemoryStorage();
  const NOW = Date.UTC(2025, 0, 1, 12);
  const limited = (seconds: number) =>
    new AppError(`Figma API 429 Too Many Requests retry-after=${seconds} plan-tier=starter: {}`, "rateLimited", seconds);

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it("leaves nothing for a wait under a minute, or without a retry-after", () => {
    rememberRateLimit("K1", "tessary-1", limited(59));
    rememberRateLimit("K1", "tessary-1", new AppError("Figma Images API returned 429 Too Many Requests: {}", "rateLimited"));
    expect(storage().length).toBe(0);
    expect(readRateLimitNotice("K1", "tessary-1")).toBe("");
  });

  it("blocks the same file and route for the whole wait, then removes itself", () => {
    rememberRateLimit("https://www.figma.com/design/K1/x", "tessary-1", limited(60));
    const stored = JSON.parse(storage().getItem(`${RATE_LIMIT_PREFIX}K1:tessary-1`)!);
    expect(stored).toEqual({ retryAt: NOW + 60_000, message: describeFigmaError(limited(60)) });

    vi.setSystemTime(NOW + 59_999);
    expect(readRateLimitNotice("K1", "tessary-1")).toBe(`${RATE_LIMITED} (retry-after 60s, plan starter)${HINT}`);
    vi.setSystemTime(NOW + 60_000);
    expect(readRateLimitNotice("K1", "tessary-1")).toBe("");
    expect(storage().length).toBe(0);
  });

  it("does not block the other route or another file", () => {
    rememberRateLimit("K1", "tessary-1", limited(120));
    expect(readRateLimitNotice("K1", "tessary-2")).toBe("");
    expect(readRateLimitNotice("K1", "")).toBe("");
    expect(readRateLimitNotice("K2", "tessary-1")).toBe("");

    rememberRateLimit("K1", "", limited(120));
    expect(storage().getItem(`${RATE_LIMIT_PREFIX}K1:token`)).not.toBeNull();
    expect(readRateLimitNotice("K1", "")).not.toBe("");
  });

  it.each([
    ["without retryAt", JSON.stringify({ message: "x" })],
    ["unreadable", "{"],
  ])("removes a notice %s", (_case, text) => {
    storage().setItem(`${RATE_LIMIT_PREFIX}K1:token`, text);
    expect(readRateLimitNotice("K1", "")).toBe("");
    expect(storage().length).toBe(0);
  });
});
