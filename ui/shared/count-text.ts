/** A count with its noun, singular for one: "1 frame", "2 frames", "0 pages". */
export function countText(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}
