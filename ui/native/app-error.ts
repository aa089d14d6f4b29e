// A failure as the app reports it: its kind, so the page decides by kind and never by wording,
// its text, and for Figma's rate limits the wait Figma asked for. The shell, the login service
// and the library's save route carry it as JSON: {"kind":"rateLimited","message":…,"retryAfter":30}.

export type ErrorKind =
  | "internal"
  | "badInput"
  | "notFound"
  | "damaged"
  | "newerVersion"
  | "outOfRoom"
  | "refusedByFigma"
  | "rateLimited"
  | "unreachable";

const KINDS: ReadonlySet<string> = new Set([
  "internal",
  "badInput",
  "notFound",
  "damaged",
  "newerVersion",
  "outOfRoom",
  "refusedByFigma",
  "rateLimited",
  "unreachable",
]);

export class AppError extends Error {
  constructor(
    message: string,
    readonly kind: ErrorKind = "internal",
    /** Seconds Figma asked to wait, when it said. */
    readonly retryAfter?: number,
  ) {
    super(message);
    this.name = "AppError";
  }
}

/** The app's failure from its parts (a login service answer's `error`, `kind` and `retryAfter`). */
export function appError(message: string, kind: unknown, retryAfter?: unknown): AppError {
  const known = typeof kind === "string" && KINDS.has(kind) ? (kind as ErrorKind) : "internal";
  return new AppError(message, known, typeof retryAfter === "number" && retryAfter >= 0 ? retryAfter : undefined);
}

/** The failure a JSON text carries, or nothing when the text is not one. */
export function appErrorFromJson(text: string): AppError | undefined {
  if (!text.startsWith('{"kind":')) return undefined;
  try {
    const value = JSON.parse(text) as { kind?: unknown; message?: unknown; retryAfter?: unknown };
    if (typeof value.message !== "string") return undefined;
    return appError(value.message, value.kind, value.retryAfter);
  } catch {
    return undefined;
  }
}

/**
 * A failure's kind: the app's own; the network's for a request that never reached its service
 * (Chromium's "Failed to fetch", Firefox's "NetworkError…", WebKit's "Load failed"); else ours.
 */
export function kindOf(failure: unknown): ErrorKind {
  if (failure instanceof AppError) return failure.kind;
  if (failure instanceof TypeError) return "unreachable";
  return "internal";
}

/** The seconds a failure asks to wait before trying again, 0 when it asks nothing. */
export function retryAfterOf(failure: unknown): number {
  return failure instanceof AppError ? (failure.retryAfter ?? 0) : 0;
}
