// The plugin's token for the app's bridge, kept in the designer's own plugin storage (never in a
// document, which anyone who can edit it can read), and the pairing that gets a new one.

import { NotPaired, pairWithTessary, postPayload } from "./bridge";

export const TOKEN_KEY = "tessary-bridge-token";

/** Six digits the plugin and the app both show, so the designer can tell the request is this one. */
export function pairingCode(random: () => number = Math.random): string {
  return String(Math.floor(random() * 1_000_000)).padStart(6, "0");
}

export async function storedToken(): Promise<string> {
  const kept: unknown = await figma.clientStorage.getAsync(TOKEN_KEY);
  return typeof kept === "string" ? kept : "";
}

/** Pairs with the app, showing the code while the designer answers there; keeps the token. */
export async function pair(show: (code: string) => void): Promise<string> {
  const code = pairingCode();
  show(code);
  const token = await pairWithTessary(code);
  await figma.clientStorage.setAsync(TOKEN_KEY, token);
  return token;
}

/**
 * Posts payloads with the kept token, pairing first when there is none, and once more when the
 * app no longer knows it (the designer forgot the plugin in Tessary).
 */
export function pairedSender(show: (code: string) => void): (payload: unknown) => Promise<void> {
  let token: string | undefined;
  return async (payload) => {
    token ??= (await storedToken()) || (await pair(show));
    try {
      await postPayload(payload, token);
    } catch (failure) {
      if (!(failure instanceof NotPaired)) throw failure;
      await figma.clientStorage.deleteAsync(TOKEN_KEY);
      token = await pair(show);
      await postPayload(payload, token);
    }
  };
}
