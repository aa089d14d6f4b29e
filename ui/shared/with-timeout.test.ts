import { withTimeout } from "./with-timeout";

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
