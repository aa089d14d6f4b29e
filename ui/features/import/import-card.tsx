import { Check } from "lucide-react";
import { useStore } from "zustand";
import { elapsedText } from "./elapsed-text";
import type { ImportCardStore } from "./import-card-store";
import { useApp } from "../../components/app-context";
import { Spinner } from "../../components/spinner";
import { countText } from "../../shared/count-text";

export function ImportCard({ card }: { card: ImportCardStore }) {
  const isFigmaConnected = useApp((state) => state.isFigmaConnected);
  const closeFile = useApp((state) => state.closeFile);
  const setActiveView = useApp((state) => state.setActiveView);
  const state = useStore(card);
  const { input, busy, phase, status, elapsed, summary, outline, chosenPages, foundFileId, imported } = state;
  const openFile = useApp((app) => app.openFile);

  const chosenCount = outline ? outline.pages.filter((page) => chosenPages.has(page.id)).length : 0;
  const label = busy
    ? outline
      ? "Indexing..."
      : "Identifying file..."
    : outline
      ? `Index ${countText(chosenCount, "selected page")}`
      : "Identify file";
  const chosenFrames = outline ? outline.pages.filter((page) => chosenPages.has(page.id)).reduce((sum, page) => sum + page.frames.length, 0) : 0;
  const framesKnown = outline !== null && outline.pages.some((page) => page.frames.length > 0);
  // Why the index button waits, when it does.
  const reason =
    outline === null || busy
      ? null
      : chosenCount === 0
        ? "Choose at least one page to index."
        : framesKnown && chosenFrames === 0
          ? "The chosen pages have no frames to index."
          : null;
  const disabled = busy || input.trim() === "" || reason !== null;

  return (
    <section className="import-card card" aria-label="Import by file link">
      <h3>Import by file link</h3>
      <p className="muted">
        Use this when you already have a specific Figma file URL or key.
        {isFigmaConnected ? " Tessary is connected and ready to import." : " Connect your account from Profile first."}
      </p>
      <input
        className="text-input"
        type="text"
        aria-label="Figma file link or key"
        placeholder="https://www.figma.com/design/FILE_KEY/File-name"
        value={input}
        // While a file is identified or indexed, the result stays the link's.
        readOnly={busy}
        onChange={(event) => state.editInput(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !disabled) void state.runPrimary();
        }}
      />
      {status ? (
        <div className={`status-box status-box--${phase}`} role="status">
          {phase === "running" ? <Spinner /> : null}
          <span className="status-box__text">{status}</span>
          <span className="status-box__elapsed">{elapsedText(elapsed)}</span>
        </div>
      ) : null}
      {imported && !busy ? (
        <button type="button" className="button button--ghost" onClick={() => openFile(imported.fileId)}>
          Open {imported.name}
        </button>
      ) : null}
      {foundFileId ? (
        <button
          type="button"
          className="button button--ghost"
          onClick={() => {
            closeFile();
            setActiveView("files");
          }}
        >
          Open Files
        </button>
      ) : null}
      {summary ? <p className="import-card__summary">{summary}</p> : null}
      {outline ? (
        <div className="page-picker">
          <div className="page-picker__heading">
            <h4>Pages to index</h4>
            <button type="button" className="button button--ghost button--small" disabled={busy} onClick={state.chooseAllPages}>
              All
            </button>
            <button type="button" className="button button--ghost button--small" disabled={busy} onClick={state.chooseNoPages}>
              None
            </button>
          </div>
          <div className="page-picker__list">
            {outline.pages.map((page) => {
              const chosen = chosenPages.has(page.id);
              return (
                <button
                  key={page.id}
                  type="button"
                  className="page-toggle"
                  aria-pressed={chosen}
                  disabled={busy}
                  onClick={() => state.togglePage(page.id)}
                >
                  <span className="page-toggle__check" aria-hidden="true">
                    {chosen ? "✓" : ""}
                  </span>
                  <span className="page-toggle__name">{page.name}</span>
                  <span className="page-toggle__count">{page.frames.length > 0 ? page.frames.length : "Ready"}</span>
                </button>
              );
            })}
          </div>
          <p className="muted">
            {chosenCount} of {countText(outline.pages.length, "page")} selected
          </p>
        </div>
      ) : null}
      {reason ? (
        <p className="muted" id="index-reason">
          {reason}
        </p>
      ) : null}
      <button
        type="button"
        className="button button--primary"
        disabled={disabled}
        aria-describedby={reason ? "index-reason" : undefined}
        onClick={() => void state.runPrimary()}
      >
        {busy ? <Spinner /> : <Check size={16} aria-hidden="true" />}
        {label}
      </button>
    </section>
  );
}
