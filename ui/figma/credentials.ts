// The two stored credentials of the interface: the Figma access token of the token route
// (written by nothing in the interface, only read and removed) and the login state of the
// session route, which the application store reads once and then holds, writing it back here.

import { readStored, removeStored, writeStored } from "../shared/web-storage";

export const ACCESS_TOKEN_KEY = "tessary-figma-access-token";
export const LOGIN_STATE_KEY = "tessary-figma-dev-auth-state";

export function readAccessToken(): string {
  return readStored(ACCESS_TOKEN_KEY) ?? "";
}

export function clearAccessToken(): void {
  removeStored(ACCESS_TOKEN_KEY);
}

export function readLoginState(): string {
  return readStored(LOGIN_STATE_KEY) ?? "";
}

export function storeLoginState(state: string): void {
  writeStored(LOGIN_STATE_KEY, state);
}

export function clearLoginState(): void {
  removeStored(LOGIN_STATE_KEY);
}
