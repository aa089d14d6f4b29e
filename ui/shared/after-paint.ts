// Work that must not hold up what the user is waiting to see: it runs once the next frame has
// been painted (or on the next turn where there are no frames, as in tests).

export function afterNextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame === "function") {
      requestAnimationFrame(() => setTimeout(resolve, 0));
    } else {
      setTimeout(resolve, 0);
    }
  });
}

/**
 * Times a step for the browser's performance timeline ("tessary:" + name), where there is one.
 * The timeline's buffer keeps a measure until it is cleared, and a page that runs for days makes
 * one at every keystroke: each is handed to performance observers and then cleared.
 */
export async function measured<T>(name: string, step: () => Promise<T> | T): Promise<T> {
  const start = typeof performance === "undefined" ? 0 : performance.now();
  try {
    return await step();
  } finally {
    if (typeof performance !== "undefined" && typeof performance.measure === "function") {
      const entry = `tessary:${name}`;
      try {
        performance.measure(entry, { start, end: performance.now() });
        performance.clearMeasures(entry);
      } catch {
        // An old timeline without measure options: the timing is only a diagnostic.
      }
    }
  }
}
