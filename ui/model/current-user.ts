// The two records the interface keeps for its user in the web view storage: the local profile
// (current user) and the Figma account as the me call returned it.

import { CURRENT_USER_KEY, EXPLORING_SAMPLE_KEY } from "./library-ids";
import { readStored, removeStored, writeStored } from "../shared/web-storage";

export { CURRENT_USER_KEY };
export const FIGMA_ACCOUNT_KEY = "tessary-figma-account";

/** Local-only mail domain of Figma placeholder users; never delivers mail. */
export const LOCAL_MAIL_DOMAIN = "tessary.local";

/**
 * Synthetic addresses for Figma accounts without an e-mail live in this subdomain of
 * `LOCAL_MAIL_DOMAIN`, so they never end in "@" + `LOCAL_MAIL_DOMAIN`.
 */
export const SYNTHETIC_MAIL_DOMAIN = `figma-user.${LOCAL_MAIL_DOMAIN}`;

export interface CurrentUser {
  id: string;
  name: string;
  email: string;
  avatarUrl: string | null;
  authProvider: string;
  createdAt: string;
}

/** The Figma user as the me call answers; stored whole, of which these fields are read. */
export interface FigmaAccount {
  id: string;
  handle?: string;
  email?: string;
  img_url?: string;
  [field: string]: unknown;
}

function readJsonObject<T>(key: string): T | null {
  const text = readStored(key);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as T) : null;
  } catch {
    return null;
  }
}

export function readStoredFigmaAccount(): FigmaAccount | null {
  return readJsonObject<FigmaAccount>(FIGMA_ACCOUNT_KEY);
}

export function storeFigmaAccount(account: FigmaAccount): void {
  writeStored(FIGMA_ACCOUNT_KEY, JSON.stringify(account));
}

export function forgetFigmaAccount(): void {
  removeStored(FIGMA_ACCOUNT_KEY);
}

export function readStoredCurrentUser(): CurrentUser | null {
  return readJsonObject<CurrentUser>(CURRENT_USER_KEY);
}

export function storeCurrentUser(user: CurrentUser): void {
  writeStored(CURRENT_USER_KEY, JSON.stringify(user));
}

export function forgetCurrentUser(): void {
  removeStored(CURRENT_USER_KEY);
}

export function readExploringSample(): boolean {
  return readStored(EXPLORING_SAMPLE_KEY) === "1";
}

export function storeExploringSample(exploring: boolean): void {
  if (exploring) writeStored(EXPLORING_SAMPLE_KEY, "1");
  else removeStored(EXPLORING_SAMPLE_KEY);
}

/**
 * A profile made for a Figma login before the account was known: its address sits directly in
 * the local-only base domain. Synthetic addresses live in a subdomain, so they never match.
 */
export function isFigmaPlaceholderUser(user: CurrentUser | null | undefined): boolean {
  if (!user || user.authProvider !== "figma") return false;
  return typeof user.email === "string" && user.email.endsWith(`@${LOCAL_MAIL_DOMAIN}`);
}

/** The stored profile, unless it is a placeholder whose Figma account is gone. */
export function resolveCurrentUser(): CurrentUser | null {
  const user = readStoredCurrentUser();
  if (!user) return null;
  if (isFigmaPlaceholderUser(user) && !readStoredFigmaAccount()) return null;
  return user;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
}

/** A profile for a Figma account; `replacing` gives the creation time to keep. */
export function currentUserFromAccount(
  account: FigmaAccount,
  replacing: CurrentUser | null,
  now: () => string = () => new Date().toISOString(),
): CurrentUser {
  const id = text(account.id);
  const email = text(account.email);
  return {
    id,
    name: text(account.handle) || email || "Figma user",
    email: email || `${id}@${SYNTHETIC_MAIL_DOMAIN}`,
    avatarUrl: text(account.img_url) || null,
    authProvider: "figma",
    createdAt: replacing?.createdAt || now(),
  };
}

/** How the interface names a Figma account: handle, else e-mail, else id. */
export function accountLabel(account: FigmaAccount | null | undefined): string {
  if (!account) return "";
  return text(account.handle) || text(account.email) || text(account.id);
}
