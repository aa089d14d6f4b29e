// Reading file keys and team ids out of whatever the user pastes: full links, Markdown links
// copied from chat, or the bare key or id.

import { FIGMA_WEB_BASE_URL, FIGMA_WEB_HOST } from "./figma-web";

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

const HOST = escapeRegExp(FIGMA_WEB_HOST);
const FILE_LINK = new RegExp(`${HOST}/(?:file|design|proto|board)/([^/?#]*)`, "i");
// A key pasted on its own: letters, digits, "-" and "_", nothing that could change the request.
const BARE_KEY = /^[A-Za-z0-9_-]+$/;
// A branch's link names its main file first: "/design/MAIN/branch/BRANCH/Name". The branch's
// own key is the one that reads the branch. Figma writes "branch" in lower case and its keys
// are long runs of letters and digits, so a file named "Branch" is not taken for one.
const BRANCH_AFTER_KEY = /^\/branch\/([A-Za-z0-9]{16,})(?=[/?#]|$)/;
const TEAM_LINK = new RegExp(`${HOST}/(?:files/team|team)/(\\d+)`, "i");
const MARKDOWN_LINK = new RegExp(`\\((${escapeRegExp(FIGMA_WEB_BASE_URL)}[^)]*)\\)`, "i");
const BARE_TEAM_ID = /^\d{8,}$/;

/** What the designer is told when a paste holds neither a Figma file link nor a key. */
export const NOT_A_FILE_LINK = "This doesn't look like a link to a Figma file.";

/**
 * The file key of a pasted link (file, design, prototype and board links all carry one) or of a
 * bare key; empty text when the paste holds neither.
 */
export function parseFileKey(text: string | null | undefined): string {
  const trimmed = (text ?? "").trim();
  if (!trimmed) return "";
  const link = FILE_LINK.exec(trimmed);
  if (!link) return BARE_KEY.test(trimmed) ? trimmed : "";
  const branch = BRANCH_AFTER_KEY.exec(trimmed.slice(link.index + link[0].length));
  return branch ? branch[1] : link[1];
}

/**
 * The team id of a pasted team link, Markdown link or bare id of 8 or more digits; empty text
 * for anything else (a user-page link, a short number).
 */
export function parseTeamId(text: string | null | undefined): string {
  const trimmed = (text ?? "").trim();
  if (!trimmed) return "";
  const examined = MARKDOWN_LINK.exec(trimmed)?.[1] ?? trimmed;
  const link = TEAM_LINK.exec(examined);
  if (link) return link[1];
  return BARE_TEAM_ID.test(examined) ? examined : "";
}

// "https://", then a host of plain labels ending in the Figma domain, then the path, query or end:
// no user part, no port, nothing that could make the address go elsewhere.
const FIGMA_WEB_LINK = new RegExp(`^https://(?:[a-z0-9-]+\\.)*${HOST}(?=[/?#]|$)`, "i");

/**
 * Whether a link goes to Figma's own web app (https://figma.com/… or https://<name>.figma.com/…):
 * the only links "Open in Figma" opens.
 */
export function isFigmaWebLink(link: string | null | undefined): boolean {
  return typeof link === "string" && FIGMA_WEB_LINK.test(link) && !/[\s\\]/.test(link);
}
