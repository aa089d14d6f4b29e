// Payloads that the design-tool plugin posted to the bridge service wait in the native queue
// until the interface takes them; taking empties the queue.

import type { IndexedFilePayload } from "./indexed-file";
import { invoke } from "../native/invoke";
import { isDesktopShell } from "../native/shell";

/** Everything queued since the last take, in arrival order; nothing outside the desktop shell. */
export async function takeBridgePayloads(): Promise<IndexedFilePayload[]> {
  if (!isDesktopShell()) return [];
  const payloads = await invoke<IndexedFilePayload[] | null>("tessary_take_bridge_payloads");
  return Array.isArray(payloads) ? payloads : [];
}
