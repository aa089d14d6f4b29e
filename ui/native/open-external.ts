// Opening links (frame links, the Figma authorization page) in the user's own browser.

import { isDesktopShell, postToShell } from "./shell";

function openInNewWindow(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}

/**
 * In a plain browser: a new window without opener or referrer. In the desktop shell: the
 * system browser through the shell's URL opener, or the new window when the opener refuses.
 */
export async function openExternal(url: string): Promise<void> {
  if (!isDesktopShell()) {
    openInNewWindow(url);
    return;
  }
  try {
    await postToShell("tessary_open", { url });
  } catch {
    openInNewWindow(url);
  }
}
