import { useEffect, useRef } from "react";

const TAB_STOPS =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

/**
 * Keeps Tab and Shift+Tab inside a modal dialog while it is open, wrapping at either end, and
 * gives the focus back to the control that held it once the dialog closes.
 */
export function useFocusTrap<T extends HTMLElement>() {
  const dialog = useRef<T>(null);
  // Read while rendering, before the dialog's autofocus moves the focus.
  const opener = useRef(document.activeElement instanceof HTMLElement ? document.activeElement : null);
  useEffect(() => {
    const before = opener.current;
    const onKey = (event: KeyboardEvent) => {
      const container = dialog.current;
      if (event.key !== "Tab" || !container) return;
      const stops = [...container.querySelectorAll<HTMLElement>(TAB_STOPS)];
      const active = document.activeElement;
      const inside = active instanceof Node && container.contains(active);
      const edge = event.shiftKey ? stops[0] : stops[stops.length - 1];
      if (stops.length > 0 && inside && active !== edge) return;
      event.preventDefault();
      (event.shiftKey ? stops[stops.length - 1] : stops[0])?.focus();
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      if (before?.isConnected) before.focus();
    };
  }, []);
  return dialog;
}
