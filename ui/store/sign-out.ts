// Signing out of the local profile from the Profile view: the login service forgets its
// sessions, the interface forgets its credentials, then the profile and Figma account go.
// Signing in again after an expired sign-in lets only the Figma side go.

import { clearAccessToken, clearLoginState } from "../figma/credentials";
import { clearLoginSessions } from "../figma/login-service";
import type { AppStore } from "./app-store";
import { withTimeout } from "../shared/with-timeout";

/** Sign-out must not hang on a login service that accepts the request and never answers. */
export const CLEAR_SESSIONS_WAIT_MS = 5_000;

async function forgetLoginSessions(): Promise<void> {
  try {
    await withTimeout(clearLoginSessions(), CLEAR_SESSIONS_WAIT_MS, "The login service did not answer.");
  } catch {
    // The service may be down; forgetting locally still signs out.
  }
  clearLoginState();
  clearAccessToken();
}

export async function signOutCompletely(app: AppStore): Promise<void> {
  await forgetLoginSessions();
  app.getState().signOut();
}

/** Drops the expired Figma sign-in and returns to onboarding; the profile and its library stay. */
export async function signInAgain(app: AppStore): Promise<void> {
  await forgetLoginSessions();
  app.getState().setFigmaAccount(null);
}
