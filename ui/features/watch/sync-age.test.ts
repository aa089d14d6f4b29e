import { syncAgeText } from "./sync-age";

const NOW = Date.parse("2025-03-01T12:00:00.000Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe("syncAgeText", () => {
  it.each([
    ["never synced", null, "Not synced yet"],
    ["an unreadable time", "yesterday-ish", "Not synced yet"],
    ["a moment ago", ago(0), "Synced just now"],
    ["a time in the future", ago(-5_000), "Synced just now"],
    ["59.4 s ago", ago(59_400), "Synced just now"],
    ["59.6 s ago, rounded up to a minute", ago(59_600), "Synced 1m ago"],
    ["59 min ago", ago(59 * 60_000), "Synced 59m ago"],
    ["59.5 min ago, rounded up to an hour", ago(59.5 * 60_000), "Synced 1h ago"],
    ["89 min ago", ago(89 * 60_000), "Synced 1h ago"],
    ["90 min ago", ago(90 * 60_000), "Synced 2h ago"],
    ["two days ago", ago(48 * 3_600_000), "Synced 48h ago"],
  ])("reads %s as the right age", (_case, at, text) => {
    expect(syncAgeText(at, NOW)).toBe(text);
  });
});
