import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import type { ResultRows } from "./result-rows";
import type { SearchResult } from "../../model/search-results";
import { isFigmaWebLink } from "@tessary/extraction/figma-links";
import { useApp } from "../../components/app-context";
import { ResultCard } from "./result-card";
import { isArrowKey, isTyping, moveSelection, searchInput } from "../../components/keyboard";

// The results grid lays out every row of the list but puts into the page only the rows near the
// screen, fetching their results as they come near. A card is its thumbnail (the frame's shape,
// kept between 190 and 320 pixels high) above a body of fixed height; a row not fetched yet is
// laid out at the height of a card of unknown shape until its results come. A list taller than
// browsers lay out is given a height they can hold, and the scroll position maps onto the whole
// list in proportion.

const MIN_COLUMN = 245;
const GAP = 14;
const THUMB_MIN = 190;
const THUMB_MAX = 320;
/** `.result-card__body` height plus the card's top and bottom border. */
const CARD_BODY = 140 + 2;
/** How far beyond the screen rows are kept, above and below. */
const OVERSCAN = 900;
/** The tallest the grid is made: below every engine's limit on an element's height. */
export const MAX_HEIGHT = 15_000_000;

/** Row r holds the cards from r × columns on, up to `columns` of them. */
export interface RowLayout {
  columns: number;
  /** Each row's top and height, in pixels. */
  tops: Float64Array;
  heights: Float64Array;
  total: number;
}

export function cardHeight(frame: Pick<SearchResult, "width" | "height"> | undefined, columnWidth: number): number {
  const ratio = frame?.width && frame.height ? frame.height / frame.width : 3 / 4;
  return Math.min(THUMB_MAX, Math.max(THUMB_MIN, columnWidth * ratio)) + CARD_BODY;
}

/**
 * Lays out `count` results in rows. Only the results within `fetched` (ranges of places, from
 * and up to) are looked at; every other row is as tall as a card of unknown shape.
 */
export function layoutRows(
  rowAt: (index: number) => SearchResult | undefined,
  count: number,
  width: number,
  fetched: Iterable<readonly [number, number]> = [[0, count]],
): RowLayout {
  const columns = Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));
  const columnWidth = (width - GAP * (columns - 1)) / columns;
  const rowCount = Math.ceil(count / columns);
  const tops = new Float64Array(rowCount);
  const heights = new Float64Array(rowCount);
  const unknown = cardHeight(undefined, columnWidth);
  heights.fill(unknown);
  for (const [from, end] of fetched) {
    for (let row = Math.floor(from / columns); row < Math.min(rowCount, Math.ceil(end / columns)); row += 1) {
      const start = row * columns;
      let height = 0;
      for (let i = start; i < Math.min(count, start + columns); i += 1) {
        const frame = rowAt(i);
        height = Math.max(height, frame ? cardHeight(frame, columnWidth) : unknown);
      }
      heights[row] = height;
    }
  }
  let top = 0;
  for (let row = 0; row < rowCount; row += 1) {
    tops[row] = top;
    top += heights[row] + GAP;
  }
  return { columns, tops, heights, total: Math.max(0, top - GAP) };
}

/**
 * How many pixels of the list one pixel of scrolling moves past: 1 while the list fits
 * MAX_HEIGHT, more beyond, so that scrolled to the end of the page (`below` pixels of it after
 * the grid) the list's end lines up with the grid's.
 */
export function scrollScale(total: number, viewport: number, below = 0): number {
  return total <= MAX_HEIGHT ? 1 : (total - viewport + below) / (MAX_HEIGHT - viewport + below);
}

/** The page's height after the grid. */
function roomBelow(element: HTMLElement): number {
  return Math.max(0, document.documentElement.scrollHeight - (window.scrollY + element.getBoundingClientRect().bottom));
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

export interface ResultsGridProps {
  list: ResultRows;
  onPreview(frame: SearchResult): void;
  /** The card the keyboard is on, by place in the list. */
  selected?: number | null;
  onSelect?(place: number | null): void;
}

export function ResultsGrid({ list, onPreview, selected = null, onSelect = () => undefined }: ResultsGridProps) {
  const container = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(0);
  // The rows in the page, and how far the list is shifted up against the grid to show them.
  const [range, setRange] = useState<[number, number, number]>([0, 0, 0]);
  const count = useStore(list, (state) => state.count);
  const rowAt = useStore(list, (state) => state.rowAt);
  const fetched = useStore(list, (state) => state.fetched);
  const openExternal = useApp((state) => state.openExternal);

  useLayoutEffect(() => {
    const element = container.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const layout = useMemo(
    () => (width > 0 ? layoutRows(rowAt, count, width, fetched) : null),
    [rowAt, count, width, fetched],
  );

  // Rows that arrive above the screen may change height: the row at the top of the screen keeps
  // its place on screen, so the cards being looked at do not move. With the grid scrolled s
  // pixels, a row stands at its top - s × scale.
  const previous = useRef<RowLayout | null>(null);
  useLayoutEffect(() => {
    const element = container.current;
    const before = previous.current;
    previous.current = layout;
    if (!element || !layout || !before || before.columns !== layout.columns) return;
    const scrolled = -element.getBoundingClientRect().top;
    if (scrolled <= 0) return;
    const below = roomBelow(element);
    const scaleBefore = scrollScale(before.total, window.innerHeight, below);
    const anchor = firstRowBelow(before, scrolled * scaleBefore);
    if (anchor >= layout.tops.length || anchor >= before.tops.length) return;
    const wanted =
      (layout.tops[anchor] - before.tops[anchor] + scrolled * scaleBefore) /
      scrollScale(layout.total, window.innerHeight, below);
    if (wanted !== scrolled) window.scrollBy(0, wanted - scrolled);
  }, [layout]);

  const update = useCallback(() => {
    const element = container.current;
    if (!element || !layout) return;
    const scrolled = -element.getBoundingClientRect().top;
    const shift = Math.max(0, scrolled) * (scrollScale(layout.total, window.innerHeight, roomBelow(element)) - 1);
    const top = scrolled + shift;
    const first = firstRowBelow(layout, top - OVERSCAN);
    let last = first;
    const bottom = top + window.innerHeight + OVERSCAN;
    while (last < layout.tops.length && layout.tops[last] <= bottom) last++;
    setRange((current) =>
      current[0] === first && current[1] === last && current[2] === shift ? current : [first, last, shift],
    );
    list.ensure(first * layout.columns, last * layout.columns);
  }, [layout, list]);

  useLayoutEffect(update, [update]);

  // Arrow keys move the selection from anywhere but a text field; from the search box, Down
  // enters the grid. Enter previews the selected card and Ctrl+Enter opens it in Figma.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || document.querySelector('[role="dialog"]')) return;
      const fromSearch = event.target !== null && event.target === searchInput();
      if (isTyping(event.target) && !fromSearch) return;
      if (isArrowKey(event.key)) {
        if (fromSearch && event.key !== "ArrowDown") return;
        event.preventDefault();
        const next = moveSelection(selected, event.key, layout?.columns ?? 1, count);
        onSelect(next);
        if (next === null) searchInput()?.focus();
        else if (fromSearch) searchInput()?.blur();
      } else if (event.key === "Enter" && selected !== null) {
        if (!fromSearch && event.target instanceof HTMLButtonElement) return;
        const frame = rowAt(selected);
        if (!frame) return;
        event.preventDefault();
        if (event.ctrlKey || event.metaKey) {
          if (isFigmaWebLink(frame.figmaUrl)) void openExternal(frame.figmaUrl);
        } else {
          onPreview(frame);
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [layout, selected, count, rowAt, onSelect, onPreview, openExternal]);

  // The selected card is scrolled into view, with room for the sticky header above.
  useEffect(() => {
    const element = container.current;
    if (selected === null || !layout || !element) return;
    const row = Math.floor(selected / layout.columns);
    if (row >= layout.tops.length) return;
    const gridTop = element.getBoundingClientRect().top + window.scrollY;
    const top = gridTop + layout.tops[row] / scrollScale(layout.total, window.innerHeight, roomBelow(element));
    const bottom = top + layout.heights[row];
    if (top < window.scrollY + 80) window.scrollTo(0, top - 80);
    else if (bottom > window.scrollY + window.innerHeight) window.scrollTo(0, bottom - window.innerHeight + 16);
  }, [selected, layout]);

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

  // Without layout the fetched cards go into a plain grid, but only where the width can never be
  // known (no ResizeObserver). Otherwise the first render waits for the width, which the layout
  // effect reads before the screen is painted.
  if (!layout) {
    return (
      <div ref={container} className="results-grid" role="grid" aria-label="Results">
        <div role="row" className="results-grid__row">
          {typeof ResizeObserver === "undefined" &&
            Array.from({ length: count }, (_, i) => rowAt(i)).map((frame, i) =>
              frame ? <ResultCard key={frame.id} frame={frame} onPreview={onPreview} selected={i === selected} /> : null,
            )}
        </div>
      </div>
    );
  }

  return (
    <div
      ref={container}
      className="results-window"
      role="grid"
      aria-label="Results"
      aria-rowcount={layout.tops.length}
      aria-colcount={layout.columns}
      style={{ height: Math.min(layout.total, MAX_HEIGHT) }}
    >
      {Array.from({ length: Math.max(0, Math.min(range[1], layout.tops.length) - range[0]) }, (_, k) => {
        const row = range[0] + k;
        const start = row * layout.columns;
        const cards = [];
        for (let i = start; i < Math.min(count, start + layout.columns); i += 1) {
          const frame = rowAt(i);
          cards.push(
            frame ? (
              <ResultCard key={frame.id} frame={frame} onPreview={onPreview} selected={i === selected} />
            ) : (
              <div key={`waiting-${i}`} className="result-card card result-card--waiting" role="gridcell" aria-busy="true" />
            ),
          );
        }
        return (
          <div
            key={row}
            className="results-row"
            role="row"
            aria-rowindex={row + 1}
            style={{ top: layout.tops[row] - range[2], gridTemplateColumns: `repeat(${layout.columns}, minmax(0, 1fr))` }}
          >
            {cards}
          </div>
        );
      })}
    </div>
  );
}
