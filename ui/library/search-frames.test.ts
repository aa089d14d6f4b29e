import type { LibraryFrame } from "../model/library-records";
import { libraryFrame } from "../test-support/indexed-file-fixtures";
import { searchFrames } from "./search-frames";

const SAVED = "2025-05-01T09:00:00.000Z";
const bonus = (time: string) => Date.parse(time) / 1e13;

// The demonstration library's six frames as the library lists them after one save.
const sample: LibraryFrame[] = [
  ["Onboarding", "Welcome Screen", "Start your design memory with a warm onboarding entry screen", ["onboarding", "welcome", "mobile"]],
  ["Onboarding", "Community Feed", "Cards, posts, reactions, community stream, discovery", ["feed", "social", "cards"]],
  ["Subscription Flow", "Pricing Modal", "Monthly plan, annual plan, upgrade, payment, subscription", ["pricing", "subscription", "modal"]],
  ["Subscription Flow", "Cancel Confirmation", "Cancel flow confirmation, retention copy, downgrade options", ["cancel", "subscription", "retention"]],
  ["Settings", "Empty State", "No saved items yet, helpful empty state, first action", ["empty-state", "utility"]],
  ["Settings", "Profile Settings", "Profile, avatar, account preferences, privacy controls", ["settings", "profile", "privacy"]],
].map(([pageName, name, searchText, tags], i) =>
  libraryFrame({
    id: `frame-${i}`,
    pageName: pageName as string,
    name: name as string,
    searchText: searchText as string,
    tags: tags as string[],
    fileName: "Pelura Mobile App",
    updatedAt: SAVED,
  }),
);

/** One frame whose fields are all neutral except those given. */
const frame = (fields: Partial<LibraryFrame>) =>
  libraryFrame({ name: "Untitled", pageName: "Page", fileName: "File", searchText: "", tags: [], updatedAt: SAVED, ...fields });

const relevance = (query: string, frames: LibraryFrame[]) =>
  searchFrames(query, frames).map((r) => [r.name, Math.round((r.score - bonus(r.updatedAt)) * 1e6) / 1e6, r.matchedFields]);

describe("searchFrames", () => {
  it("finds exactly the two Subscription Flow frames of the sample for subscription", () => {
    expect(relevance("subscription", sample)).toEqual([
      ["Pricing Modal", 131, ["page", "text", "tag"]],
      ["Cancel Confirmation", 106, ["page", "tag"]],
    ]);
  });

  it.each<[string, string, Partial<LibraryFrame>, number, string[]]>([
    ["an exact name match earns both name weights", "Login", { name: "login" }, 226, ["exact frame", "frame"]],
    ["terms found apart earn the term weights only", "checkout flow", { pageName: "Checkout", searchText: "the flow starts" }, 52, []],
    ["one of two terms found earns 8", "checkout zebra", { pageName: "Checkout", searchText: "the flow starts" }, 8, []],
    ["a repeated term counts each time", "login login", { name: "Login" }, 52, []],
    ["the query is trimmed and lower-cased", "  LOGIN\t", { name: "Login screen" }, 106, ["frame"]],
    ["terms split at any run of whitespace", "pay \t now", { searchText: "Pay now please" }, 52, []],
    ["the file name counts", "pelura", { fileName: "Pelura Mobile App" }, 56, ["file"]],
    ["the text counts", "annual", { searchText: "Annual plan" }, 51, ["text"]],
    ["the tags count, joined by one blank", "social cards", { tags: ["Social", "Cards"] }, 35 + 36 + 16, ["tag"]],
    ["every test that holds is listed in order", "plan", { name: "Plan", pageName: "Plans", fileName: "plan file", searchText: "plan", tags: ["plan"] }, 120 + 80 + 45 + 30 + 25 + 35 + 26, ["exact frame", "frame", "page", "file", "text", "tag"]],
  ])("scores: %s", (_case, query, fields, expected, labels) => {
    expect(relevance(query, [frame(fields)])).toEqual([[fields.name ?? "Untitled", expected, labels]]);
  });

  it("adds the update time in milliseconds / 10^13 to the relevance", () => {
    const [result] = searchFrames("login", [frame({ name: "Login", updatedAt: "2025-01-01T00:00:00.000Z" })]);
    expect(result.score).toBe(226 + 1735689600000 / 1e13);
  });

  it("adds nothing for an update time it cannot read", () => {
    expect(searchFrames("login", [frame({ name: "Login", updatedAt: "yesterday" })])[0].score).toBe(226);
  });

  it("finds by substring: log finds Login and Catalog", () => {
    const frames = [frame({ name: "Login" }), frame({ name: "Blog" }), frame({ name: "Profile" }), frame({ name: "Catalog" })];
    expect(searchFrames("log", frames).map((r) => r.name)).toEqual(["Login", "Blog", "Catalog"]);
  });

  it("reads a page or file name that is not text as no name, for the empty query and typed ones", () => {
    const odd = libraryFrame({ id: "odd", name: "Checkout", pageName: 5 as unknown as string, fileName: null as unknown as string });
    const frames = [odd, libraryFrame({ id: "plain", name: "Cart", pageName: "Checkout", fileName: "Shop" })];
    expect(searchFrames("", frames).map((r) => r.id)).toEqual(["odd", "plain"]);
    expect(searchFrames("checkout", frames).map((r) => [r.id, r.matchedFields])).toEqual([
      ["odd", ["exact frame", "frame"]],
      ["plain", ["page"]],
    ]);
    expect(searchFrames("5", frames)).toEqual([]);
  });

  it("gives nothing for a query found nowhere", () => {
    expect(searchFrames("zebra", sample)).toEqual([]);
  });

  it("orders by score, then newer first, then in the given order", () => {
    const frames = [
      frame({ id: "older", name: "Login", updatedAt: "2025-01-01T00:00:00.000Z" }),
      frame({ id: "first-twin", name: "Login", updatedAt: "2025-02-01T00:00:00.000Z" }),
      frame({ id: "best", name: "login" , updatedAt: "2024-01-01T00:00:00.000Z", pageName: "Login flow" }),
      frame({ id: "second-twin", name: "Login", updatedAt: "2025-02-01T00:00:00.000Z" }),
      frame({ id: "weak", name: "Other", searchText: "login", updatedAt: "2026-01-01T00:00:00.000Z" }),
    ];
    expect(searchFrames("login", frames).map((r) => r.id)).toEqual(["best", "first-twin", "second-twin", "older", "weak"]);
  });

  it("keeps the records it was given and adds score and matched fields", () => {
    const given = frame({ name: "Login", tags: ["auth"] });
    const [result] = searchFrames("login", [given]);
    expect(result).toEqual({ ...given, score: result.score, matchedFields: ["exact frame", "frame"] });
    expect(given).not.toHaveProperty("score");
  });

  it("finds long queries and single characters in long fields, punctuation included", () => {
    const longName = `${"Checkout, step two. ".repeat(4)}Done!`;
    const frames = [
      frame({ id: "long-name", name: longName }),
      frame({ id: "long-text", name: "Other", searchText: `${"x".repeat(100)} ${longName} 7` }),
      frame({ id: "short", name: "Checkout" }),
    ];
    const found = (query: string) => searchFrames(query, frames).map((r) => [r.id, r.matchedFields]);
    expect(found(longName)).toEqual([
      ["long-name", ["exact frame", "frame"]],
      ["long-text", ["text"]],
    ]);
    expect(found("!")).toEqual([
      ["long-name", ["frame"]],
      ["long-text", ["text"]],
    ]);
    expect(found("7")).toEqual([["long-text", ["text"]]]);
    expect(found("j")).toEqual([]);
  });

  it("sees changes to a record between searches", () => {
    const record = frame({ name: "Login" });
    expect(searchFrames("login", [record])).toHaveLength(1);
    record.name = "Sign in";
    expect(searchFrames("login", [record])).toHaveLength(0);
  });

  it.each([
    ["empty", ""],
    ["blank", "  \t "],
  ])("gives every frame, newest first and marked recent, for a %s query", (_case, query) => {
    const frames = [
      frame({ id: "a", updatedAt: "2025-01-01T00:00:00.000Z" }),
      frame({ id: "b", updatedAt: "2025-03-01T00:00:00.000Z" }),
      frame({ id: "c", updatedAt: "2025-01-01T00:00:00.000Z" }),
      frame({ id: "d", updatedAt: "2025-02-01T00:00:00.000Z" }),
    ];
    const results = searchFrames(query, frames);
    expect(results.map((r) => [r.id, r.score, r.matchedFields])).toEqual([
      ["b", 1, ["recent"]],
      ["d", 1, ["recent"]],
      ["a", 1, ["recent"]],
      ["c", 1, ["recent"]],
    ]);
  });

  it("gives an empty list for an empty library", () => {
    expect(searchFrames("", [])).toEqual([]);
    expect(searchFrames("login", [])).toEqual([]);
  });
});
