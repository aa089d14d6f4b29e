// The keys the views share: telling typing from shortcuts, finding the search box, and moving a
// selection through a grid of cards with the arrow keys.

/** Whether a key press goes into a text field, where "/" and "?" are text. */
export function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

export function searchInput(): HTMLInputElement | null {
  return document.querySelector<HTMLInputElement>('input[aria-label="Search designs"]');
}

const STEPS: Record<string, (columns: number) => number> = {
  ArrowRight: () => 1,
  ArrowLeft: () => -1,
  ArrowDown: (columns) => columns,
  ArrowUp: (columns) => -columns,
};

/** Whether a key moves a selection through a grid. */
export function isArrowKey(key: string): boolean {
  return key in STEPS;
}

/**
 * The selection after an arrow key, in a list of `count` cards laid out `columns` to a row.
 * Nothing selected: Down or Right selects the first card. Up from the first row leaves the grid
 * (nothing selected); Down from a short last row's row above lands on the last card.
 */
export function moveSelection(current: number | null, key: string, columns: number, count: number): number | null {
  const step = STEPS[key];
  if (!step || count === 0) return current;
  if (current === null) return key === "ArrowDown" || key === "ArrowRight" ? 0 : null;
  const next = current + step(columns);
  if (next < 0) return key === "ArrowUp" ? null : current;
  if (next >= count) {
    const lastRow = Math.floor((count - 1) / columns);
    return key === "ArrowDown" && Math.floor(current / columns) < lastRow ? count - 1 : current;
  }
  return next;
}
