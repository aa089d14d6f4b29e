// The Figma file key the payloads name. Figma gives it to private plugins; a public plugin asks
// once for the file's link. The key is kept in the document, so later runs do not ask again, and
// in the designer's own plugin storage with the file's name: a key found only in the document
// (which anyone who can edit it can plant) is shown and confirmed before the first send.

import { parseFileKey } from "@tessary/extraction/figma-links";

export const FILE_KEY_DATA = "tessary-file-key";
export const CONFIRMED_KEYS = "tessary-confirmed-file-keys";
export const NOT_A_FILE_LINK = "That is not a link to a Figma file. In Figma, use Share, then Copy link, and paste it here.";

/** A key is letters, digits, "-" and "_": it ends up in links and row ids. */
const KEY = /^[A-Za-z0-9_-]+$/;

interface ConfirmedKey {
  key: string;
  name: string;
}

/** The key Figma gives this plugin, or "". */
export function givenFileKey(): string {
  const given = figma.fileKey;
  return given && KEY.test(given) ? given : "";
}

/** The key kept in the document, or "". */
export function documentFileKey(): string {
  const kept = figma.root.getPluginData(FILE_KEY_DATA);
  return KEY.test(kept) ? kept : "";
}

/** The key in a pasted link (or a bare key), or "" when there is none. */
export function keyFromLink(text: string): string {
  const key = parseFileKey(text.trim());
  return KEY.test(key) ? key : "";
}

async function confirmedKeys(): Promise<ConfirmedKey[]> {
  const kept: unknown = await figma.clientStorage.getAsync(CONFIRMED_KEYS);
  return Array.isArray(kept) ? kept.filter((entry): entry is ConfirmedKey => typeof entry?.key === "string" && typeof entry?.name === "string") : [];
}

/** Whether the designer has confirmed this key for a file of this name. */
export async function isConfirmed(key: string, fileName: string): Promise<boolean> {
  return (await confirmedKeys()).some((entry) => entry.key === key && entry.name === fileName);
}

/** Keeps the key in the document and, confirmed for this file's name, in the designer's storage. */
export async function rememberFileKey(key: string, fileName: string): Promise<void> {
  figma.root.setPluginData(FILE_KEY_DATA, key);
  const others = (await confirmedKeys()).filter((entry) => !(entry.key === key && entry.name === fileName));
  await figma.clientStorage.setAsync(CONFIRMED_KEYS, [...others, { key, name: fileName }].slice(-200));
}
