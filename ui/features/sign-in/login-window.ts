// Outside the desktop shell a browser only lets a page open a window inside the click that
// asked for it, while the authorization address arrives later. So an empty window is opened at
// once and sent on to the address (or shown the failure) when the answer is in.

import { isDesktopShell } from "../../native/shell";

export interface LoginWindow {
  /** Cuts the window's link to this page and loads the address in it. */
  show(url: string): void;
  /** Puts a message into the window in place of the address. */
  showText(text: string): void;
}

/** An empty window, outside the desktop shell only; none when the shell or a blocker says no. */
export function openLoginWindow(): LoginWindow | null {
  if (isDesktopShell() || typeof window === "undefined") return null;
  let opened: Window | null = null;
  try {
    opened = window.open("", "_blank");
  } catch {
    opened = null;
  }
  if (!opened) return null;
  const target = opened;
  return {
    show(url) {
      try {
        target.opener = null;
      } catch {
        // Some browsers keep the property read-only; the address is ours, so it can stay.
      }
      target.location.href = url;
    },
    showText(text) {
      try {
        target.document.title = "Tessary";
        target.document.body.textContent = text;
      } catch {
        // The window is gone or no longer ours to write.
      }
    },
  };
}
