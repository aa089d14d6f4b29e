import { Sparkles } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import type { LibraryFile } from "../../model/library-records";
import { useApp } from "../../components/app-context";
import { EmptyState } from "../../components/empty-state";
import { firstTwoCharacters, useShownPicture } from "../../components/frame-thumb";
import { Spinner } from "../../components/spinner";
import { ChangedInFigma, SyncIndicator } from "../watch/sync-indicator";
import { moveSelection } from "../../components/keyboard";
import { countText } from "../../shared/count-text";

/**
 * Arrow keys move the focus among the file cards, row- and column-wise; a row is the cards that
 * share the first card's top. Enter opens the focused card, as a button does.
 */
function moveAmongCards(event: KeyboardEvent<HTMLDivElement>) {
  const cards = [...event.currentTarget.querySelectorAll<HTMLButtonElement>(".file-card")];
  const at = cards.indexOf(document.activeElement as HTMLButtonElement);
  if (at < 0 || !event.key.startsWith("Arrow")) return;
  const columns = Math.max(1, cards.filter((card) => card.offsetTop === cards[0].offsetTop).length);
  const next = moveSelection(at, event.key, columns, cards.length);
  if (next === null || next === at) return;
  event.preventDefault();
  cards[next].focus();
}

export function LibraryGrid() {
  const files = useApp((state) => state.files);
  const openFile = useApp((state) => state.openFile);
  const title = files.length === 0 ? "No files indexed yet" : `${files.length} indexed file${files.length === 1 ? "" : "s"}`;

  return (
    <section className="view">
      <header className="view-heading">
        <div>
          <p className="kicker">Design library</p>
          <h2>{title}</h2>
        </div>
        <SyncIndicator />
      </header>
      {files.length === 0 ? (
        <EmptyState title="No indexed files yet" text="Connect Figma or import sample data to start building your local design memory.">
          <SampleDataButton />
        </EmptyState>
      ) : (
        <div className="library-grid" onKeyDown={moveAmongCards}>
          {files.map((file) => (
            <FileCard key={file.id} file={file} onOpen={() => openFile(file.id)} />
          ))}
        </div>
      )}
    </section>
  );
}

function FileCard({ file, onOpen }: { file: LibraryFile; onOpen(): void }) {
  return (
    <button type="button" className="file-card card" onClick={onOpen}>
      <FileCover file={file} />
      <span className="file-card__body">
        <strong className="file-card__name">{file.name}</strong>
        <span className="file-card__key">{file.figmaFileKey}</span>
        <ChangedInFigma fileId={file.id} />
        <span className="file-card__counts">
          <span>{countText(file.totalPages, "page")}</span>
          <span>{countText(file.totalFrames, "frame")}</span>
        </span>
      </span>
    </button>
  );
}

export function FileCover({ file, small = false }: { file: LibraryFile; small?: boolean }) {
  const className = small ? "file-cover file-cover--small" : "file-cover";
  const [shown, failed] = useShownPicture(file.coverThumbPath);
  if (shown) {
    return (
      <span className={className}>
        <img src={file.coverThumbPath ?? undefined} alt="" loading="lazy" decoding="async" onError={failed} />
      </span>
    );
  }
  return (
    <span className={`${className} file-cover--initials`} aria-hidden="true">
      {firstTwoCharacters(file.name)}
    </span>
  );
}

/** The empty library's way in without Figma: the built-in sample library. */
function SampleDataButton() {
  const importSampleData = useApp((state) => state.importSampleData);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const run = async () => {
    setBusy(true);
    setFailure("");
    try {
      await importSampleData();
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" className="button button--primary" disabled={busy} onClick={() => void run()}>
        {busy ? <Spinner /> : <Sparkles size={16} aria-hidden="true" />}
        Import sample data
      </button>
      {failure ? <p className="error-text" role="alert">{failure}</p> : null}
    </>
  );
}
