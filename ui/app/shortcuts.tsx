import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { useAppStore } from "../components/app-context";
import { isTyping, searchInput } from "../components/keyboard";
import { useFocusTrap } from "../components/use-focus-trap";

// The keys that work anywhere in the main window: "/" and Ctrl+K bring the search box, Escape
// closes the preview or the shortcut sheet and otherwise clears the search, "?" lists every
// shortcut. One handler owns Escape, so one press never does two things.

export const SHORTCUTS: readonly (readonly [keys: string, what: string])[] = [
  ["/", "Search"],
  ["Ctrl K", "Search, even while typing elsewhere"],
  ["← ↑ → ↓", "Move through the results"],
  ["Enter", "Preview the selected frame"],
  ["Ctrl Enter", "Open the selected frame in Figma"],
  ["Esc", "Close the preview, then clear the search"],
  ["?", "Show these shortcuts"],
];

/** The window's own shortcuts; gives whether the shortcut sheet is open and a way to close it. */
export function useGlobalShortcuts(): { sheetOpen: boolean; closeSheet(): void } {
  const app = useAppStore();
  const [sheetOpen, setSheetOpen] = useState(false);

  useEffect(() => {
    const bringSearch = () => {
      const state = app.getState();
      const input = searchInput();
      if (input) {
        input.focus();
        input.select();
        return;
      }
      // The search box is shown on Home and Search with no file open; it takes the focus as it comes.
      if (state.selectedFileId !== null) state.closeFile();
      if (state.activeView !== "home" && state.activeView !== "search") state.setActiveView("search");
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const state = app.getState();
      // A dialog (a confirmation, the preview) answers its own keys.
      const dialogOpen = state.previewFrame !== null || document.querySelector('[role="dialog"]:not(.shortcut-sheet)') !== null;
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k") {
        event.preventDefault();
        if (!dialogOpen) bringSearch();
        return;
      }
      if (event.key === "Escape") {
        if (state.previewFrame !== null) state.closeFramePreview();
        else if (sheetOpen) setSheetOpen(false);
        else if (!dialogOpen && state.query !== "") {
          void state.setQuery("");
          searchInput()?.focus();
        }
        return;
      }
      if (dialogOpen || isTyping(event.target) || event.ctrlKey || event.metaKey || event.altKey) return;
      if (event.key === "/") {
        event.preventDefault();
        bringSearch();
      } else if (event.key === "?") {
        event.preventDefault();
        setSheetOpen((open) => !open);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [app, sheetOpen]);

  return { sheetOpen, closeSheet: () => setSheetOpen(false) };
}

export function ShortcutSheet({ onClose }: { onClose(): void }) {
  const dialog = useFocusTrap<HTMLDivElement>();
  return (
    <div className="backdrop" onClick={onClose}>
      <div
        ref={dialog}
        className="dialog card shortcut-sheet"
        role="dialog"
        aria-modal="true"
        aria-label="Keyboard shortcuts"
        onClick={(event) => event.stopPropagation()}
      >
        <header className="shortcut-sheet__header">
          <h3>Keyboard shortcuts</h3>
          <button type="button" className="icon-button" aria-label="Close shortcuts" onClick={onClose} autoFocus>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <dl className="shortcut-sheet__list">
          {SHORTCUTS.map(([keys, what]) => (
            <div key={keys}>
              <dt>
                <kbd>{keys}</kbd>
              </dt>
              <dd>{what}</dd>
            </div>
          ))}
        </dl>
      </div>
    </div>
  );
}
