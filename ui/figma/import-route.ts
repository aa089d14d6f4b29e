// Which route an import reads Figma by: a connected login session when the login service has
// one, else the stored access token; with neither, the user has to connect again.

import { readAccessToken } from "./credentials";
import { getLoginSession } from "./login-service";

export const RECONNECT_BEFORE_IMPORT_MESSAGE = "Connect your Figma account again before importing.";

/**
 * Gives the login state to import with: a non-empty state for the session route (the caller
 * takes it as its own), empty text for the token route. With neither available it calls
 * `forgetFigmaAccount` and fails with the reconnect message. A failed session check propagates.
 */
export async function resolveImportRoute(loginState: string, forgetFigmaAccount?: () => void): Promise<string> {
  const session = await getLoginSession(loginState);
  if (session.connected === true) {
    return typeof session.state === "string" && session.state ? session.state : loginState;
  }
  if (readAccessToken()) return "";
  forgetFigmaAccount?.();
  throw new Error(RECONNECT_BEFORE_IMPORT_MESSAGE);
}
