import type { IndexedFilePayload, IndexedFrame, IndexedPage } from "@tessary/extraction/indexed-file";

// Libraries that look like real design files: screen names, a few hundred to two thousand
// characters of interface copy per frame, a handful of tags. Seeded, so every run measures the
// same data.

const WORDS = (
  "account settings profile avatar privacy notifications checkout payment card billing invoice plan " +
  "annual monthly upgrade downgrade cancel confirm subscription pricing modal dialog sheet toast banner " +
  "empty state onboarding welcome login sign in sign up password reset verify email phone code search " +
  "filter sort results list grid card detail gallery cart order shipping address delivery tracking " +
  "return refund support help chat message inbox thread reply feed post comment like share follow " +
  "community explore discover trending saved favourites history dashboard analytics report chart table " +
  "export import upload download file folder team member invite role permission admin audit log error " +
  "retry offline loading skeleton spinner success warning info primary secondary tertiary button link"
).split(" ");

const SCREENS = ["Screen", "Modal", "Sheet", "Flow", "Step", "Page", "Dialog", "Card", "List", "Detail"];

export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function pick<T>(random: () => number, list: readonly T[]): T {
  return list[Math.floor(random() * list.length)];
}

function capitalised(word: string): string {
  return word[0].toUpperCase() + word.slice(1);
}

/** Interface copy of `min` to `max` characters. */
export function copyText(random: () => number, min: number, max: number): string {
  const target = min + Math.floor(random() * (max - min));
  const parts: string[] = [];
  let length = 0;
  while (length < target) {
    const word = pick(random, WORDS);
    const piece = parts.length % 9 === 0 ? capitalised(word) : word;
    parts.push(piece);
    length += piece.length + 1;
  }
  return parts.join(" ").slice(0, target);
}

export function screenName(random: () => number, n: number): string {
  return `${capitalised(pick(random, WORDS))} ${capitalised(pick(random, WORDS))} ${pick(random, SCREENS)} ${n}`;
}

export function tagList(random: () => number): string[] {
  return Array.from({ length: 2 + Math.floor(random() * 4) }, () => pick(random, WORDS));
}

/** One file of `frameCount` frames spread over pages of at most 1,000 frames. */
export function benchPayload(key: string, frameCount: number, seed = 1): IndexedFilePayload {
  const random = seededRandom(seed);
  const pages: IndexedPage[] = [];
  for (let start = 0, p = 0; start < frameCount; start += 1000, p += 1) {
    const frames: IndexedFrame[] = [];
    for (let i = start; i < Math.min(frameCount, start + 1000); i += 1) {
      const id = `${p + 1}:${i}`;
      const textContent = copyText(random, 200, 2000);
      frames.push({
        id,
        name: screenName(random, i),
        type: "FRAME",
        parentId: `0:${p + 1}`,
        sectionName: i % 3 === 0 ? "Flows" : undefined,
        x: (i % 40) * 420,
        y: Math.floor(i / 40) * 900,
        width: 390,
        height: 844,
        sortOrder: i - start,
        figmaUrl: `https://www.figma.com/design/${key}?node-id=${p + 1}-${i}`,
        textContent,
        searchTokens: [],
        tags: tagList(random),
        hash: `h${i.toString(36)}${Math.floor(random() * 1e9).toString(36)}`,
        thumbDataUrl: `https://figma-alpha-api.s3.us-west-2.amazonaws.com/images/${key}-${p + 1}-${i}.png`,
      });
    }
    pages.push({ id: `0:${p + 1}`, name: `${capitalised(pick(random, WORDS))} page ${p + 1}`, sortOrder: p, frames });
  }
  return { source: "figma-plugin", syncId: `bench-${seed}`, file: { key, name: `Bench ${key}`, url: `https://www.figma.com/file/${key}` }, pages };
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
