import { elapsedText } from "./elapsed-text";
import { syncAgeText } from "./sync-age";
import { withTimeout } from "./with-timeout";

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

describe("elapsedText", () => {
  it.each([
    [0, "0s"],
    [42, "42s"],
    [59, "59s"],
    [60, "1m 00s"],
    [125, "2m 05s"],
    [3_600, "60m 00s"],
  ])("shows %i seconds as %s", (seconds, text) => {
    expect(elapsedText(seconds)).toBe(text);
  });
});

describe("withTimeout", () => {
  afterEach(() => vi.useRealTimers());

  it("gives the step's result and clears its timer", async () => {
    vi.useFakeTimers();
    await expect(withTimeout(Promise.resolve(7), 1_000, "late")).resolves.toBe(7);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("fails with the message at the limit, and drops a step that fails later", async () => {
    vi.useFakeTimers();
    const unhandled: unknown[] = [];
    const noteUnhandled = (reason: unknown) => void unhandled.push(reason);
    process.on("unhandledRejection", noteUnhandled);
    try {
      let failLater!: (error: Error) => void;
      const step = new Promise((_, reject) => (failLater = reject));
      const waiting = expect(withTimeout(step, 120_000, "Figma metadata fetch timed out")).rejects.toThrow(
        "Figma metadata fetch timed out",
      );
      await vi.advanceTimersByTimeAsync(120_000);
      await waiting;
      failLater(new Error("too late"));
      // Node reports a rejection nobody handles once the turn it happened in has ended.
      vi.useRealTimers();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", noteUnhandled);
    }
  });

  it("passes the step's own failure on", async () => {
    await expect(withTimeout(Promise.reject(new Error("429")), 1_000, "late")).rejects.toThrow("429");
  });
});
