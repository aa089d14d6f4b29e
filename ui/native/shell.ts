import { appErrorFromJson } from "./app-error";

// The page's view of the desktop shell. The shell injects `__TESSARY_SHELL__` at document
// start and exposes its message handlers under `window.webkit.messageHandlers`; in a plain
// browser neither exists and every caller takes its fallback.

export interface ShellInfo {
  version: string;
  /** True only when the binary was started with the test-only automation flag. */
  automation?: boolean;
  /** The per-launch secret the loopback services ask for; the shell gives it to this page only. */
  secret?: string;
  /** Whether the app itself holds each loopback port: another program may have taken it first. */
  services?: { login: boolean; bridge: boolean };
}

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

interface ShellWindow {
  __TESSARY_SHELL__?: ShellInfo;
  webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
}

function shellWindow(): ShellWindow | undefined {
  return typeof window === "undefined" ? undefined : (window as unknown as ShellWindow);
}

export function isDesktopShell(): boolean {
  return Boolean(shellWindow()?.__TESSARY_SHELL__);
}

export function shellInfo(): ShellInfo | undefined {
  return shellWindow()?.__TESSARY_SHELL__;
}

/** Whether a loopback service is the app's own; outside the shell nothing says otherwise. */
export function holdsService(service: "login" | "bridge"): boolean {
  return shellInfo()?.services?.[service] ?? true;
}

// JSON.stringify writes a lone surrogate (half of a broken character, which a design file's
// text can hold) as a \udXXX escape, and the shell's JSON reader refuses a whole message for
// one: a save would fail over a single character. Such halves go across as U+FFFD, the
// replacement character, which is all UTF-8 text can hold for them. Whole pairs are written
// as they are. A run of backslashes before "ud…" is an escape only when it is odd: an even run
// is escaped backslashes followed by plain text. Every run is taken whole, whatever follows
// it, so a long run is read once.
const BACKSLASH_RUN = /(\\+)(ud[89a-f][0-9a-f]{2})?/g;

/** A message as the JSON text the shell reads. */
export function messageText(message: unknown): string {
  const text = JSON.stringify(message);
  if (!text.includes("\\ud")) return text;
  return text.replace(BACKSLASH_RUN, (run: string, backslashes: string, half: string | undefined) =>
    half !== undefined && backslashes.length % 2 === 1 ? `${backslashes.slice(0, -1)}\\ufffd` : run,
  );
}

async function replyOf(handler: string, message: unknown): Promise<unknown> {
  const target = shellWindow()?.webkit?.messageHandlers?.[handler];
  if (!target) throw new Error(`The desktop shell is not available (${handler})`);
  try {
    return await target.postMessage(messageText(message));
  } catch (error) {
    const failure = toError(error);
    throw appErrorFromJson(failure.message) ?? failure;
  }
}

/** Posts one JSON text to a shell handler and parses the JSON text it answers with. */
export async function postToShell(handler: string, message: unknown): Promise<unknown> {
  const reply = await replyOf(handler, message);
  if (typeof reply !== "string") return reply ?? null;
  return JSON.parse(reply);
}

function toError(error: unknown): Error {
  if (error instanceof Error) return error;
  return new Error(typeof error === "string" ? error : String(error));
}
