import { postToShell } from "./shell";

/**
 * Calls a native command by name. Resolves with the command's JSON result; rejects with an
 * Error whose message is exactly the shell's failure text.
 */
export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return (await postToShell("tessary", { command, args })) as T;
}
