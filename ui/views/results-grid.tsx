import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { resultShapes, type SearchResult } from "../search/search-frames";
import { ResultCard } from "./result-card";

// The results grid holds only the rows near the screen. A library of thousands of frames would
// otherwise put thousands of cards into the page on every keystroke, and every scroll step
// would lay them all out again. Row heights are known beforehand: a card is its thumbnail (the
// frame's shape, kept between 190 and 320 pixels high) above a body of fixed height.

const MIN_COLUMN = 245;
const GAP = 14;
const THUMB_MIN = 190;
const THUMB_MAX = 320;
/** `.result-card__body` height plus the card's top and bottom border. */
const CARD_BODY = 140 + 2;
/** How far beyond the screen rows are kept, above and below. */
const OVERSCAN = 900;

/** Row r holds the cards from r × columns on, up to `columns` of them. */
export interface RowLayout {
  columns: number;
  /** Each row's top and height, in pixels. */
  tops: Float64Array;
  heights: Float64Array;
  total: number;
}

export function cardHeight(frame: Pick<SearchResult, "width" | "height">, columnWidth: number): number {
  return heightForShape(frame.width && frame.height ? frame.height / frame.width : 3 / 4, columnWidth);
}

function heightForShape(ratio: number, columnWidth: number): number {
  return Math.min(THUMB_MAX, Math.max(THUMB_MIN, columnWidth * ratio)) + CARD_BODY;
}

export function layoutRows(frames: readonly SearchResult[], width: number): RowLayout {
  const columns = Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));
  const columnWidth = (width - GAP * (columns - 1)) / columns;
  // A search's own list gives every frame's shape at once, without reading each result.
  const shapes = resultShapes(frames);
  const count = Math.ceil(frames.length / columns);
  const tops = new Float64Array(count);
  const heights = new Float64Array(count);
  let top = 0;
  for (let row = 0; row < count; row += 1) {
    let height = 0;
    const start = row * columns;
    for (let i = start; i < Math.min(frames.length, start + columns); i += 1) {
      height = Math.max(height, shapes ? heightForShape(shapes[i], columnWidth) : cardHeight(frames[i], columnWidth));
    }
    tops[row] = top;
    heights[row] = height;
    top += height + GAP;
  }
  return { columns, tops, heights, total: Math.max(0, top - GAP) };
}

/** The first row that reaches below `y`. */
function firstRowBelow({ tops, heights }: RowLayout, y: number): number {
  let low = 0;
  let high = tops.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (tops[middle] + heights[middle] < y) low = middle + 1;
    else high = middle;
  }
  return low;
}

export function ResultsGrid({ frames, onPreview }: { frames: readonly SearchResult[]; onPreview(frame: SearchResult): void }) {
  const container = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  const [range, setRange] = useState<[number, number]>([0, 0]);

  useLayoutEffect(() => {
    const element = container.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const layout = useMemo(() => (width > 0 ? layoutRows(frames, width) : null), [frames, width]);

  const update = useCallback(() => {
    const element = container.current;
    if (!element || !layout) return;
    const top = element.getBoundingClientRect().top;
    const first = firstRowBelow(layout, -top - OVERSCAN);
    let last = first;
    const bottom = -top + window.innerHeight + OVERSCAN;
    while (last < layout.tops.length && layout.tops[last] <= bottom) last++;
    setRange((current) => (current[0] === first && current[1] === last ? current : [first, last]));
  }, [layout]);

  useLayoutEffect(update, [update]);

  useEffect(() => {
    let frame = 0;
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        update();
      });
    };
    window.addEventListener("scroll", schedule, { passive: true });
    window.addEventListener("resize", schedule);
    return () => {
      window.removeEventListener("scroll", schedule);
      window.removeEventListener("resize", schedule);
      if (frame) cancelAnimationFrame(frame);
    };
  }, [update]);

  // Without layout every card goes into a plain grid, but only where the width can never be
  // known (no ResizeObserver). Otherwise the first render waits for the width, which the layout
  // effect reads before the screen is painted: laying out thousands of cards only to measure
  // the container took seconds.
  if (!layout) {
    return (
      <div ref={container} className="results-grid">
        {typeof ResizeObserver === "undefined" &&
          frames.map((frame) => <ResultCard key={frame.id} frame={frame} onPreview={onPreview} />)}
      </div>
    );
  }

  return (
    <div ref={container} className="results-window" style={{ height: layout.total }}>
      {Array.from({ length: Math.max(0, Math.min(range[1], layout.tops.length) - range[0]) }, (_, k) => {
        const row = range[0] + k;
        const start = row * layout.columns;
        return (
          <div
            key={frames[start].id}
            className="results-row"
            style={{ top: layout.tops[row], gridTemplateColumns: `repeat(${layout.columns}, minmax(0, 1fr))` }}
          >
            {frames.slice(start, start + layout.columns).map((frame) => (
              <ResultCard key={frame.id} frame={frame} onPreview={onPreview} />
            ))}
          </div>
        );
      })}
    </div>
  );
}
