// Which route the import panel reads Figma by: a connected login session when the login service
// has one, else the stored access token; with neither, the user has to connect again.

import { readAccessToken, storeLoginState } from "./credentials";
import { getLoginSession } from "./login-service";

export const RECONNECT_BEFORE_IMPORT_MESSAGE = "Connect your Figma account again before importing.";

/**
 * Gives the login state to import with: a non-empty state for the session route, empty text for
 * the token route. With neither available it calls `forgetFigmaAccount` (the panel forgets the
 * Figma account) and fails with the reconnect message. A failed session check propagates.
 */
export async function resolveImportRoute(panelState: string, forgetFigmaAccount?: () => void): Promise<string> {
  const session = await getLoginSession(panelState);
  if (session.connected === true) {
    const state = typeof session.state === "string" && session.state ? session.state : panelState;
    if (state) storeLoginState(state);
    return state;
  }
  if (readAccessToken()) return "";
  forgetFigmaAccount?.();
  throw new Error(RECONNECT_BEFORE_IMPORT_MESSAGE);
}
