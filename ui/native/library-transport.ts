import { appErrorFromJson } from "./app-error";
import { invoke } from "./invoke";
import { messageText } from "./shell";

// The native library through the desktop shell: commands as script messages, payloads as the
// bodies of requests to the shell's own scheme, which carries megabytes as plain bytes. A big
// payload goes as several parts sent side by side, which the engine hands over much faster than
// one big body; the shell joins them, and the part that completes the payload carries the answer.

/** How the page reaches the native library: its commands, and saves of whole payloads. */
export interface NativeLibraryTransport {
  invoke<T>(command: string, args: Record<string, unknown>): Promise<T>;
  /** Saves a payload's JSON text into the workspace; gives the file row id. */
  save(workspaceId: string, payloadText: string): Promise<string>;
}

const SAVE_PATH = "/__library/save/";
const PART_CHARS = 1_000_000;
let sentPayloads = 0;

export const shellLibraryTransport: NativeLibraryTransport = {
  invoke: (command, args) => invoke(command, args),
  save: (workspaceId, payloadText) => postPayload(workspaceId, payloadText),
};

export async function postPayload(workspaceId: string, payloadText: string, partChars = PART_CHARS): Promise<string> {
  const path = SAVE_PATH + encodeURIComponent(workspaceId);
  const parts = textParts(wellFormedJson(payloadText), partChars);
  let answer: Response;
  if (parts.length === 1) {
    answer = await fetch(path, { method: "POST", body: parts[0] });
  } else {
    const id = `${Date.now().toString(36)}-${++sentPayloads}`;
    const responses = await Promise.all(
      parts.map((body, index) => fetch(`${path}?message=${id}&part=${index}&of=${parts.length}`, { method: "POST", body })),
    );
    // A refused part is the failure; otherwise exactly one part answers for the whole payload.
    const refused = responses.find((response) => !response.ok);
    const answering = refused ?? responses.find((response) => response.status !== 202);
    if (!answering) throw new Error("The library did not answer the save");
    answer = answering;
  }
  const text = await answer.text();
  if (!answer.ok) throw appErrorFromJson(text) ?? new Error(text);
  return (JSON.parse(text) as { fileId: string }).fileId;
}

/** The JSON text with halves of broken characters as U+FFFD, as the shell's reader takes it. */
function wellFormedJson(text: string): string {
  return text.includes("\\ud") ? messageText(JSON.parse(text)) : text;
}

/**
 * A text cut into pieces of at most `size` UTF-16 units (one more where a cut would split a
 * surrogate pair), so each piece is valid text on its own and the pieces' bytes, put back
 * together, are the whole text's.
 */
export function textParts(text: string, size: number): string[] {
  if (!(size >= 1)) throw new RangeError(`A text part holds at least one unit, not ${size}`);
  const parts: string[] = [];
  let start = 0;
  while (text.length - start > size) {
    let end = start + size;
    const before = text.charCodeAt(end - 1);
    if (before >= 0xd800 && before <= 0xdbff) end += 1;
    parts.push(text.slice(start, end));
    start = end;
  }
  parts.push(text.slice(start));
  return parts;
}
