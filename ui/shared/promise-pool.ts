// Bounded concurrency for the indexer: a few workers share one cursor over a list of tasks and
// the results come back in list order, whatever order the tasks finished in.

/**
 * Runs `task` for every item with at most `limit` running at once. Fails with the first failure;
 * after it, workers take no further items (tasks already running finish unobserved).
 */
export async function mapInPool<T, R>(
  items: readonly T[],
  limit: number,
  task: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
  const results = new Array<R>(items.length);
  let cursor = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && cursor < items.length) {
      const index = cursor++;
      try {
        results[index] = await task(items[index], index);
      } catch (failure) {
        failed = true;
        throw failure;
      }
    }
  };
  const workers = Math.min(Math.max(1, Math.floor(limit)), items.length);
  await Promise.all(Array.from({ length: workers }, worker));
  return results;
}
