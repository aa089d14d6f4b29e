import { postToShell } from "./shell";

/** Hands a link to the system browser through the shell's URL opener. */
export async function openUrl(url: string): Promise<void> {
  await postToShell("tessary_open", { url });
}
