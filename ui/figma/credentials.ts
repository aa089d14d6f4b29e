// The two stored credentials of the interface: the Figma access token of the token route
// (written by nothing in the interface, only read and removed) and the login state of the
// session route. Each has an in-memory copy that stands in when the storage is unusable.

import { readStored, removeStored, writeStored } from "../shared/web-storage";

export const ACCESS_TOKEN_KEY = "tessary-figma-access-token";
export const LOGIN_STATE_KEY = "tessary-figma-dev-auth-state";

// Only ever emptied; kept so that both credentials read the same way.
let memoryAccessToken = "";
let memoryLoginState = "";

export function readAccessToken(): string {
  return readStored(ACCESS_TOKEN_KEY) ?? memoryAccessToken;
}

export function clearAccessToken(): void {
  memoryAccessToken = "";
  removeStored(ACCESS_TOKEN_KEY);
}

export function readLoginState(): string {
  return readStored(LOGIN_STATE_KEY) ?? memoryLoginState;
}

export function storeLoginState(state: string): void {
  memoryLoginState = state;
  writeStored(LOGIN_STATE_KEY, state);
}

export function clearLoginState(): void {
  memoryLoginState = "";
  removeStored(LOGIN_STATE_KEY);
}
