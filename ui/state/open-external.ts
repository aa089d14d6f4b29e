// Opening links (frame links, the Figma authorization page) in the user's own browser.

import { isDesktopShell } from "../native/shell";
import { openUrl } from "../native/open-external";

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
    await openUrl(url);
  } catch {
    openInNewWindow(url);
  }
}
