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

interface Row {
  top: number;
  height: number;
  /** Where the row's cards start in the list; it holds up to `columns` of them. */
  start: number;
}

export function cardHeight(frame: Pick<SearchResult, "width" | "height">, columnWidth: number): number {
  return heightForShape(frame.width && frame.height ? frame.height / frame.width : 3 / 4, columnWidth);
}

function heightForShape(ratio: number, columnWidth: number): number {
  return Math.min(THUMB_MAX, Math.max(THUMB_MIN, columnWidth * ratio)) + CARD_BODY;
}

export function layoutRows(frames: readonly SearchResult[], width: number): { rows: Row[]; columns: number; total: number } {
  const columns = Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));
  const columnWidth = (width - GAP * (columns - 1)) / columns;
  // A search's own list gives every frame's shape at once, without reading each result.
  const shapes = resultShapes(frames);
  const rows: Row[] = [];
  let top = 0;
  for (let start = 0; start < frames.length; start += columns) {
    let height = 0;
    for (let i = start; i < Math.min(frames.length, start + columns); i += 1) {
      height = Math.max(height, shapes ? heightForShape(shapes[i], columnWidth) : cardHeight(frames[i], columnWidth));
    }
    rows.push({ top, height, start });
    top += height + GAP;
  }
  return { rows, columns, total: Math.max(0, top - GAP) };
}

/** The first row that reaches below `y`. */
function firstRowBelow(rows: readonly Row[], y: number): number {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (rows[middle].top + rows[middle].height < y) low = middle + 1;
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
    const first = firstRowBelow(layout.rows, -top - OVERSCAN);
    let last = first;
    const bottom = -top + window.innerHeight + OVERSCAN;
    while (last < layout.rows.length && layout.rows[last].top <= bottom) last++;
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
      {layout.rows.slice(range[0], range[1]).map((row) => (
        <div
          key={frames[row.start].id}
          className="results-row"
          style={{ top: row.top, gridTemplateColumns: `repeat(${layout.columns}, minmax(0, 1fr))` }}
        >
          {frames.slice(row.start, row.start + layout.columns).map((frame) => (
            <ResultCard key={frame.id} frame={frame} onPreview={onPreview} />
          ))}
        </div>
      ))}
    </div>
  );
}
