// What the user reads when a Figma or login step fails. Failures arrive as error values (the
// session route, our own checks) or as the text of a native command's failure; both are read
// as text first.

/** The text of a failure: an error value's message, or the failure itself as text. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (failure && typeof failure === "object" && "message" in failure) {
    const message = (failure as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(failure);
}

export const RATE_LIMIT_MESSAGE = "Figma is rate limiting file-content reads for this account/app";
export const RATE_LIMIT_HINT = ". This is usually tied to the Figma user's seat and plan, not the file size.";
export const FILE_TOO_LARGE_MESSAGE =
  "This design file is too large for the REST API import path. Use the Tessary Desktop Bridge plugin from your design tool for this file, so frames are exported locally instead of loading the full file JSON into the app.";
export const OAUTH_APP_MISSING_MESSAGE =
  "Figma could not find this OAuth app for the account currently signed in to Figma. Use an account that has access to the Tessary OAuth app, then try Continue with Figma again.";
export const LOGIN_SERVICE_UNREACHABLE_MESSAGE =
  "Tessary could not reach the local login service. Restart Tessary and try Continue with Figma again.";

/** Seconds of the "retry-after=" detail in a failure text, or 0 when it has none. */
export function retryAfterSeconds(text: string): number {
  const match = /retry-after=(\d+)/i.exec(text);
  return match ? Number(match[1]) : 0;
}

function rateLimitDetails(text: string): string {
  const retryAfter = /retry-after=(\d+)/i.exec(text)?.[1];
  const planTier = /plan-tier=([^\s:]+)/i.exec(text)?.[1];
  const limitType = /rate-limit-type=([^\s:]+)/i.exec(text)?.[1];
  const details: string[] = [];
  if (retryAfter !== undefined) details.push(`retry-after ${retryAfter}s`);
  if (planTier !== undefined) details.push(`plan ${planTier}`);
  if (limitType !== undefined) details.push(`limit ${limitType}`);
  return details.join(", ");
}

export function describeFigmaError(failure: unknown): string {
  const text = failureText(failure);
  const lower = text.toLowerCase();
  // 429 as a number of its own: a time-out's byte counts ("14290 out of …") are not one.
  if (/(?:^|\D)429(?:\D|$)/.test(lower) || lower.includes("rate limit") || lower.includes("too many requests")) {
    const details = rateLimitDetails(text);
    return `${RATE_LIMIT_MESSAGE}${details ? ` (${details})` : ""}${RATE_LIMIT_HINT}`;
  }
  if (text.includes("Cannot create a string longer") || text.includes("Invalid string length")) {
    return FILE_TOO_LARGE_MESSAGE;
  }
  return text;
}

export function describeLoginError(failure: unknown): string {
  const text = failureText(failure);
  const lower = text.toLowerCase();
  const missing = lower.includes("doesn't exist") || lower.includes("does not exist");
  if (missing && (lower.includes("oauth app") || lower.includes("client id"))) {
    return OAUTH_APP_MISSING_MESSAGE;
  }
  // "Failed to fetch" is Chromium's network error and "NetworkError ..." Firefox's; WebKit, the
  // desktop shell's own web view, says "Load failed".
  if (lower.includes("failed to fetch") || lower.includes("networkerror") || lower.includes("load failed")) {
    return LOGIN_SERVICE_UNREACHABLE_MESSAGE;
  }
  return text;
}
