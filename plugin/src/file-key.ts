// The Figma file key the payloads name. Figma gives it to private plugins; a public plugin asks
// once for the file's link and keeps the key in the document, so later runs do not ask again.

import { parseFileKey } from "../../ui/figma/figma-links";

export const FILE_KEY_DATA = "tessary-file-key";
export const NOT_A_FILE_LINK = "That is not a link to a Figma file. In Figma, use Share, then Copy link, and paste it here.";

/** A key is letters, digits, "-" and "_": it ends up in links and row ids. */
const KEY = /^[A-Za-z0-9_-]+$/;

export function knownFileKey(): string {
  const given = figma.fileKey;
  if (given && KEY.test(given)) return given;
  const kept = figma.root.getPluginData(FILE_KEY_DATA);
  return KEY.test(kept) ? kept : "";
}

/** The key in a pasted link (or a bare key), or "" when there is none. */
export function keyFromLink(text: string): string {
  const key = parseFileKey(text.trim());
  return KEY.test(key) ? key : "";
}

export function rememberFileKey(key: string): void {
  figma.root.setPluginData(FILE_KEY_DATA, key);
}
