// Frames without a rendered thumbnail show a gradient whose colour depends only on the node
// id, so the same frame keeps its colour across saves.

const PLACEHOLDER_COLOURS = ["#6ee7b7", "#93c5fd", "#fda4af", "#fcd34d", "#c4b5fd", "#67e8f9"];

export function placeholderThumb(nodeId: string): string {
  const firstUnit = nodeId.length > 0 ? nodeId.charCodeAt(0) : 0;
  const colour = PLACEHOLDER_COLOURS[Math.abs(nodeId.length + firstUnit) % PLACEHOLDER_COLOURS.length];
  return `linear-gradient(135deg, ${colour}, #111827 72%)`;
}

/** Whether a thumbnail is exactly one of these gradients: nothing else is used as a style. */
export function isPlaceholderThumb(thumb: string | null | undefined): thumb is string {
  return typeof thumb === "string" && PLACEHOLDER_COLOURS.some((colour) => thumb === `linear-gradient(135deg, ${colour}, #111827 72%)`);
}
