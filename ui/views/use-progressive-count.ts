import { useEffect, useRef, useState } from "react";

const FIRST_COUNT = 48;
const STEP = 96;

/**
 * How many of `total` items to render: a first screenful, then more each time the end of the
 * list comes near. Thousands of cards at once would block the window for a long moment; this
 * way every keystroke renders one screenful, and scrolling adds the rest in small steps.
 * `resetKey` starts over at a screenful (a new search, another page tab).
 */
export function useProgressiveCount(total: number, resetKey: unknown) {
  const [count, setCount] = useState(FIRST_COUNT);
  const sentinel = useRef<HTMLDivElement>(null);
  const [lastKey, setLastKey] = useState(resetKey);
  if (lastKey !== resetKey) {
    setLastKey(resetKey);
    setCount(FIRST_COUNT);
  }
  const shown = typeof IntersectionObserver === "undefined" ? total : Math.min(total, count);

  useEffect(() => {
    const target = sentinel.current;
    if (!target || shown >= total) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setCount((current) => current + STEP);
      },
      { rootMargin: "1600px 0px" },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, [shown, total]);

  return { shown, sentinel };
}
