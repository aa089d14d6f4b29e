// Handing payloads to the desktop app through its loopback bridge.

export const BRIDGE_IMPORT_URL = "http://127.0.0.1:43117/api/bridge/import";
export const NOT_RUNNING_MESSAGE = "Tessary is not running. Start Tessary and try again.";

export class BridgeRefusal extends Error {}

/** Posts one payload; fails with NOT_RUNNING_MESSAGE when nothing answers, or with the bridge's own reason. */
export async function postPayload(payload: unknown): Promise<void> {
  let response: Awaited<ReturnType<typeof fetch>>;
  try {
    response = await fetch(BRIDGE_IMPORT_URL, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(payload),
    });
  } catch {
    throw new BridgeRefusal(NOT_RUNNING_MESSAGE);
  }
  if (response.ok) return;
  let reason = `Tessary answered ${response.status}.`;
  try {
    const body = (await response.json()) as { error?: unknown };
    if (typeof body.error === "string" && body.error) reason = body.error;
  } catch {
    // The status alone says it.
  }
  throw new BridgeRefusal(`Tessary did not take the file: ${reason}`);
}
