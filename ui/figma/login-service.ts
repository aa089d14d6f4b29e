// The interface's half of the local login service: plain HTTP requests to 127.0.0.1:8787 whose
// answers are JSON. The service answers failures as {"ok":false,"error":"..."}.

import type { GetMeResponse } from "@figma/rest-api-spec";
import { appError } from "../native/app-error";
import { invoke } from "../native/invoke";
import { holdsService, shellInfo } from "../native/shell";
import { LOGIN_SERVICE_BASE_URL } from "./settings";

/** Said instead of asking 127.0.0.1:8787 when the app could not take the port itself. */
export const LOGIN_PORT_TAKEN_MESSAGE =
  "Another program is using 127.0.0.1:8787, so Tessary cannot sign in to Figma. Close it and restart Tessary.";

/** Fails with LOGIN_PORT_TAKEN_MESSAGE when whatever listens on 8787 is not the app. */
export function requireOwnLoginService(): void {
  if (!holdsService("login")) throw new Error(LOGIN_PORT_TAKEN_MESSAGE);
}

export type QueryEntry = readonly [name: string, value: string];

/** A path followed by its query, every value percent-encoded as a URI component. */
export function withQuery(path: string, entries: readonly QueryEntry[]): string {
  if (entries.length === 0) return path;
  return `${path}?${entries.map(([name, value]) => `${name}=${encodeURIComponent(value)}`).join("&")}`;
}

/**
 * GETs a path (with its query) from the login service, or POSTs `json` to it, and gives the
 * JSON answer. Fails with the body's `error` when the status is not a success or `ok` is false;
 * with the JSON reader's own message when the body is not JSON; with the web view's network
 * error when the service cannot be reached. Inside the app every request carries the per-launch
 * secret; a port some other program holds is sent nothing at all.
 */
export async function callLoginService<T = unknown>(pathWithQuery: string, json?: unknown): Promise<T> {
  requireOwnLoginService();
  const secret = shellInfo()?.secret;
  const headers: Record<string, string> = secret ? { Authorization: `Bearer ${secret}` } : {};
  const init: RequestInit =
    json === undefined
      ? { method: "GET", headers }
      : { method: "POST", headers: { ...headers, "Content-Type": "application/json" }, body: JSON.stringify(json) };
  const response = await fetch(`${LOGIN_SERVICE_BASE_URL}${pathWithQuery}`, init);
  const body: unknown = JSON.parse(await response.text());
  const failed = body !== null && typeof body === "object" && (body as { ok?: unknown }).ok === false;
  if (!response.ok || failed) {
    const { error, kind, retryAfter } = (body !== null && typeof body === "object" ? body : {}) as {
      error?: unknown;
      kind?: unknown;
      retryAfter?: unknown;
    };
    const message = typeof error === "string" && error ? error : `Tessary dev auth server returned ${response.status}`;
    throw appError(message, kind, retryAfter);
  }
  return body as T;
}

export interface LoginStart {
  state: string;
  authUrl: string;
  redirectUri?: string;
}

export interface LoginSession {
  connected: boolean;
  state?: string;
  connectedAt?: string;
}

/** Starts a browser login. The caller takes its state at once and opens `authUrl`. */
export async function startFigmaLogin(): Promise<LoginStart> {
  return callLoginService<LoginStart>("/api/auth/figma/start");
}

export interface TokenSignIn {
  state: string;
  user: GetMeResponse;
}

/**
 * Signs in with a personal access token: the app checks it with Figma and keeps it in the
 * credential store; the caller takes the session's state. The token goes to the app as a native
 * command, never over a socket.
 */
export async function signInWithToken(token: string): Promise<TokenSignIn> {
  requireOwnLoginService();
  const answer = await invoke<Partial<TokenSignIn>>("figma_sign_in_with_token", { token });
  if (typeof answer.state !== "string" || !answer.state || !answer.user || typeof answer.user !== "object") {
    throw new Error("The login service gave no session for the token.");
  }
  return { state: answer.state, user: answer.user };
}

/**
 * Whether a browser login has completed. When connected, `state` names the session the service
 * chose, which may be another (more recent) one than asked for.
 */
export async function getLoginSession(state: string): Promise<LoginSession> {
  return callLoginService<LoginSession>(withQuery("/api/auth/figma/session", [["state", state]]));
}

export async function clearLoginSessions(): Promise<void> {
  await callLoginService("/api/auth/figma/clear");
}
