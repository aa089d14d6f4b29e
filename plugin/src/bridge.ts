// Handing payloads to the desktop app through its loopback bridge, once the designer has let
// this plugin in: a pairing the app asks the designer to allow gives the token every import carries.

export const BRIDGE_BASE_URL = "http://127.0.0.1:43117";
export const BRIDGE_IMPORT_URL = `${BRIDGE_BASE_URL}/api/bridge/import`;
export const BRIDGE_PAIR_URL = `${BRIDGE_BASE_URL}/api/bridge/pair`;
export const NOT_RUNNING_MESSAGE = "Tessary is not running. Start Tessary and try again.";
export const NOT_ALLOWED_MESSAGE = "Tessary did not allow this plugin.";
/** The name the app shows when the plugin asks to pair. */
export const PLUGIN_NAME = "Tessary plugin in Figma";

export class BridgeRefusal extends Error {}
/** The bridge does not know the plugin's token (never paired, or forgotten in Tessary). */
export class NotPaired extends Error {}

async function errorOf(response: Awaited<ReturnType<typeof fetch>>): Promise<string> {
  try {
    const body = (await response.json()) as { error?: unknown };
    if (typeof body.error === "string" && body.error) return body.error;
  } catch {
    // The status alone says it.
  }
  return `Tessary answered ${response.status}.`;
}

async function post(url: string, body: unknown, token?: string): Promise<Awaited<ReturnType<typeof fetch>>> {
  try {
    return await fetch(url, {
      method: "POST",
      headers: token ? { "Content-Type": "application/json", Authorization: `Bearer ${token}` } : { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  } catch {
    throw new BridgeRefusal(NOT_RUNNING_MESSAGE);
  }
}

/** Posts one payload with the plugin's token; fails with NotPaired when the app does not know it. */
export async function postPayload(payload: unknown, token: string): Promise<void> {
  const response = await post(BRIDGE_IMPORT_URL, payload, token);
  if (response.ok) return;
  const reason = await errorOf(response);
  if (response.status === 401) throw new NotPaired(reason);
  throw new BridgeRefusal(`Tessary did not take the file: ${reason}`);
}

/**
 * Asks the app to let this plugin send files; the request waits while the designer answers in
 * Tessary's window, which shows `code` too. Gives the plugin's token.
 */
export async function pairWithTessary(code: string): Promise<string> {
  const response = await post(BRIDGE_PAIR_URL, { name: PLUGIN_NAME, code });
  if (response.ok) {
    const body = (await response.json().catch(() => ({}))) as { token?: unknown };
    if (typeof body.token === "string" && /^[0-9a-f]{64}$/.test(body.token)) return body.token;
    throw new BridgeRefusal("Tessary answered the pairing in a way this plugin does not know.");
  }
  if (response.status === 403) throw new BridgeRefusal(NOT_ALLOWED_MESSAGE);
  throw new BridgeRefusal(await errorOf(response));
}
