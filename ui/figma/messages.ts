import { kindOf, retryAfterOf } from "../native/app-error";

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

// The wait comes with the failure; Figma's plan and limit type are details of its answer's text.
function rateLimitDetails(failure: unknown): string {
  const text = failureText(failure);
  const retryAfter = retryAfterOf(failure);
  const planTier = /plan-tier=([^\s:]+)/i.exec(text)?.[1];
  const limitType = /rate-limit-type=([^\s:]+)/i.exec(text)?.[1];
  const details: string[] = [];
  if (retryAfter > 0) details.push(`retry-after ${retryAfter}s`);
  if (planTier !== undefined) details.push(`plan ${planTier}`);
  if (limitType !== undefined) details.push(`limit ${limitType}`);
  return details.join(", ");
}

export function describeFigmaError(failure: unknown): string {
  const text = failureText(failure);
  if (kindOf(failure) === "rateLimited") {
    const details = rateLimitDetails(failure);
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
  // A request that never reached the service: the browser's own network failure.
  if (kindOf(failure) === "unreachable" && failure instanceof TypeError) return LOGIN_SERVICE_UNREACHABLE_MESSAGE;
  return text;
}
