import { measured } from "./after-paint";

describe("measured", () => {
  it("hands every measure to observers and keeps none in the timeline's buffer", async () => {
    const seen: string[] = [];
    const observer = new PerformanceObserver((list) => seen.push(...list.getEntries().map((entry) => entry.name)));
    observer.observe({ type: "measure" });
    try {
      for (let i = 0; i < 3; i += 1) await measured("search", () => i);
      await expect(measured("search", () => Promise.reject(new Error("refused")))).rejects.toThrow("refused");
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(seen).toEqual(Array(4).fill("tessary:search"));
      expect(performance.getEntriesByName("tessary:search")).toEqual([]);
    } finally {
      observer.disconnect();
    }
  });
});
