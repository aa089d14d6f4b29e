// How much of a file's visible text a payload makes searchable, and whether any hidden text is:
// every text node (and sticky note) of the indexed pages, visible when it and all of its
// ancestors are, its characters counted when the searchable text of the page's units holds them.

import type { FigmaFileInput, FigmaNodeInput } from "../src/figma-node";
import type { IndexedFilePayload } from "../src/indexed-file";

const normalized = (text: string) => text.replace(/\s+/g, " ").trim();

function textsOf(node: FigmaNodeInput, visible: boolean, out: { text: string; visible: boolean }[]) {
  const shown = visible && node.visible !== false;
  const characters = (node as { characters?: string }).characters;
  if ((node.type === "TEXT" || node.type === "STICKY") && typeof characters === "string" && normalized(characters)) {
    out.push({ text: normalized(characters), visible: shown });
  }
  for (const child of node.children ?? []) textsOf(child, shown, out);
}

export interface TextCoverage {
  /** Visible characters that are searchable ÷ visible characters. */
  coverage: number;
  visibleCharacters: number;
  /** Hidden texts found in the searchable text that no visible text accounts for. */
  hiddenSearchable: string[];
}

export function textCoverage(file: FigmaFileInput, payload: IndexedFilePayload): TextCoverage {
  let visible = 0;
  let covered = 0;
  const hiddenSearchable: string[] = [];
  for (const page of payload.pages) {
    const node = file.document.children?.find((child) => child.id === page.id);
    if (!node) continue;
    const searchable = page.frames.map((frame) => normalized(frame.textContent)).join("\n");
    const texts: { text: string; visible: boolean }[] = [];
    textsOf(node, true, texts);
    const visibleTexts = texts.filter((t) => t.visible).map((t) => t.text);
    for (const { text, visible: shown } of texts) {
      if (shown) {
        visible += text.length;
        if (searchable.includes(text)) covered += text.length;
      } else if (searchable.includes(text) && !visibleTexts.some((other) => other.includes(text))) {
        hiddenSearchable.push(text);
      }
    }
  }
  return { coverage: visible === 0 ? 1 : covered / visible, visibleCharacters: visible, hiddenSearchable };
}
