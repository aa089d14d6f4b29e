// The page's view of the desktop shell. The shell injects `__TESSARY_SHELL__` at document
// start and exposes its message handlers under `window.webkit.messageHandlers`; in a plain
// browser neither exists and every caller takes its fallback.

export interface ShellInfo {
  version: string;
  /** True only when the binary was started with the test-only automation flag. */
  automation?: boolean;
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

/** Posts one JSON text to a shell handler and parses the JSON text it answers with. */
export async function postToShell(handler: string, message: unknown): Promise<unknown> {
  const target = shellWindow()?.webkit?.messageHandlers?.[handler];
  if (!target) throw new Error(`The desktop shell is not available (${handler})`);
  let reply: unknown;
  try {
    reply = await target.postMessage(JSON.stringify(message));
  } catch (error) {
    throw toError(error);
  }
  if (typeof reply !== "string") return reply ?? null;
  return JSON.parse(reply);
}

function toError(error: unknown): Error {
  if (error instanceof Error) return error;
  return new Error(typeof error === "string" ? error : String(error));
}
