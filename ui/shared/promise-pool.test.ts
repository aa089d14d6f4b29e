import { mapInPool } from "./promise-pool";

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

describe("mapInPool", () => {
  it("keeps results in item order whatever order they finish in", async () => {
    const delays = [8, 1, 5, 2, 1];
    const finished: number[] = [];
    const results = await mapInPool(delays, 2, async (delay, index) => {
      await wait(delay);
      finished.push(index);
      return index * 10;
    });
    expect(results).toEqual([0, 10, 20, 30, 40]);
    expect(finished).not.toEqual([0, 1, 2, 3, 4]);
  });

  it("takes no further items after a failure", async () => {
    const started: number[] = [];
    const run = mapInPool([0, 1, 2, 3, 4, 5], 2, async (item) => {
      started.push(item);
      await wait(1);
      if (item === 1) throw new Error("stop");
      return item;
    });
    await expect(run).rejects.toThrow("stop");
    await wait(10);
    expect(started).toEqual([0, 1, 2]);
  });

  it("runs nothing for no items", async () => {
    expect(await mapInPool([], 3, async () => 1)).toEqual([]);
  });
});
