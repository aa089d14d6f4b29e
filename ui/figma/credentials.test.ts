import { useMemoryStorage } from "../test-support/memory-storage";
import {
  ACCESS_TOKEN_KEY,
  LOGIN_STATE_KEY,
  clearAccessToken,
  clearLoginState,
  readAccessToken,
  readLoginState,
  storeLoginState,
} from "./credentials";
import { FILE_CACHE_PREFIX, readCachedFigmaFile, writeCachedFigmaFile } from "./file-cache";
import type { GetFileResponse } from "@figma/rest-api-spec";

const storage = useMemoryStorage();

describe("stored credentials", () => {
  it("reads the access token from storage and removes it on clear", () => {
    storage().setItem(ACCESS_TOKEN_KEY, "figd_token");
    expect(readAccessToken()).toBe("figd_token");
    clearAccessToken();
    expect(storage().getItem(ACCESS_TOKEN_KEY)).toBeNull();
    expect(readAccessToken()).toBe("");
  });

  it("stores the login state and clears it again", () => {
    storeLoginState("tessary-1");
    expect(storage().getItem(LOGIN_STATE_KEY)).toBe("tessary-1");
    expect(readLoginState()).toBe("tessary-1");
    clearLoginState();
    expect(storage().getItem(LOGIN_STATE_KEY)).toBeNull();
    expect(readLoginState()).toBe("");
  });

  it("reads the login state as storage holds it, whoever wrote it", () => {
    storeLoginState("tessary-1");
    storage().setItem(LOGIN_STATE_KEY, "tessary-2");
    expect(readLoginState()).toBe("tessary-2");
  });

  it("reads nothing and drops writes quietly when storage is unusable", () => {
    storage().unusable = true;
    expect(() => storeLoginState("tessary-3")).not.toThrow();
    expect(readLoginState()).toBe("");
    expect(readAccessToken()).toBe("");
    expect(() => clearAccessToken()).not.toThrow();
    expect(() => clearLoginState()).not.toThrow();
  });
});

describe("file cache", () => {
  const file = { name: "Checkout", version: "7", document: { id: "0:0", children: [] } } as unknown as GetFileResponse;

  it("keeps a file under its parsed key with the time of writing", () => {
    writeCachedFigmaFile("https://www.figma.com/design/K1/Checkout?node-id=1-2", file);
    const record = JSON.parse(storage().getItem(`${FILE_CACHE_PREFIX}K1`)!);
    expect(record.cachedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(record.file).toEqual(file);
    expect(readCachedFigmaFile("K1")).toEqual(file);
  });

  it.each([
    ["no entry", undefined],
    ["unreadable JSON", "{not json"],
    ["a record without a file", JSON.stringify({ cachedAt: "x" })],
  ])("gives nothing for %s", (_case, stored) => {
    if (stored !== undefined) storage().setItem(`${FILE_CACHE_PREFIX}K1`, stored);
    expect(readCachedFigmaFile("K1")).toBeUndefined();
  });

  it("silently leaves out a file too large for the storage", () => {
    storage().quota = 100;
    expect(() => writeCachedFigmaFile("K1", file)).not.toThrow();
    expect(readCachedFigmaFile("K1")).toBeUndefined();
  });

  it("neither reads nor writes for a blank key", () => {
    writeCachedFigmaFile("  ", file);
    expect(storage().length).toBe(0);
    expect(readCachedFigmaFile("")).toBeUndefined();
  });
});
