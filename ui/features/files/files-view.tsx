import { ChevronDown, ChevronRight, Sparkles, Trash2 } from "lucide-react";
import type { KeyboardEvent } from "react";
import { useStore } from "zustand";
import { createFilesViewStore, type FilesViewStore } from "./files-view-store";
import type { LibraryFile, LibraryPage } from "../../model/library-records";
import { isPageIndexed, pageCountText } from "../../indexing/page-sync";
import { useApp, useAppStore, useViewStore } from "../../components/app-context";
import { ConfirmDialog } from "../../components/confirm-dialog";
import { FileCover } from "./library-grid";
import { Spinner } from "../../components/spinner";
import { ChangedInFigma } from "../watch/sync-indicator";

export function FilesView() {
  const app = useAppStore();
  const view = useViewStore(() => createFilesViewStore(app));
  const files = useApp((state) => state.files);
  const pages = useApp((state) => state.pages);
  const { status, pending, dismissConfirmation } = useStore(view);

  return (
    <section className="view">
      {pending ? (
        <ConfirmDialog
          title={pending.title}
          message={pending.message}
          confirmLabel={pending.confirmLabel}
          onConfirm={pending.action}
          onClose={dismissConfirmation}
        />
      ) : null}
      <header className="view-heading">
        <div>
          <p className="kicker">Indexed files</p>
          <h2>Local library</h2>
        </div>
      </header>
      {status ? (
        <p className="status-line" role="status">
          {status}
        </p>
      ) : null}
      {files.length === 0 ? <p className="muted">No indexed files yet.</p> : null}
      <div className="file-groups">
        {files.map((file) => (
          <FileGroup key={file.id} file={file} pages={pages} view={view} />
        ))}
      </div>
    </section>
  );
}

function FileGroup({ file, pages, view }: { file: LibraryFile; pages: LibraryPage[]; view: FilesViewStore }) {
  const expanded = useStore(view, (state) => state.expanded.has(file.id));
  const { toggleFile, askDeleteFile } = useStore(view);
  // A page sync ends by saving its file, which would bring back the file or a page of it deleted
  // while the sync ran: their deletes wait for it.
  const syncing = useStore(
    view,
    (state) => state.runningPageId !== null && pages.some((page) => page.id === state.runningPageId && page.fileId === file.id),
  );
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      toggleFile(file.id);
    }
  };

  return (
    <section className="file-group card">
      <div className="file-row">
        <div
          className="file-row__toggle"
          role="button"
          tabIndex={0}
          aria-expanded={expanded}
          onClick={() => toggleFile(file.id)}
          onKeyDown={onKeyDown}
        >
          {expanded ? <ChevronDown size={18} aria-hidden="true" /> : <ChevronRight size={18} aria-hidden="true" />}
          <FileCover file={file} small />
          <span className="file-row__name">
            <strong>{file.name}</strong>
            <span className="muted">{file.figmaFileKey}</span>
            <ChangedInFigma fileId={file.id} />
          </span>
          <span className="file-row__number">
            <strong>{file.totalFrames}</strong>
            <span className="muted">frames</span>
          </span>
          <span className="file-row__number">
            <strong>{file.totalPages}</strong>
            <span className="muted">pages</span>
          </span>
        </div>
        <button
          type="button"
          className="button button--danger button--small"
          title="Delete file"
          disabled={syncing}
          onClick={(event) => {
            event.stopPropagation();
            askDeleteFile(file);
          }}
        >
          <Trash2 size={14} aria-hidden="true" />
          Delete file
        </button>
      </div>
      {expanded ? (
        <ul className="page-rows">
          {pages
            .filter((page) => page.fileId === file.id)
            .map((page) => (
              <PageRow key={page.id} file={file} page={page} view={view} syncing={syncing} />
            ))}
        </ul>
      ) : null}
    </section>
  );
}

function PageRow({
  file,
  page,
  view,
  syncing,
}: {
  file: LibraryFile;
  page: LibraryPage;
  view: FilesViewStore;
  /** A page of this file is syncing. */
  syncing: boolean;
}) {
  const runningPageId = useStore(view, (state) => state.runningPageId);
  const { syncPage, askDeletePage } = useStore(view);
  const indexed = isPageIndexed(page);
  const label = indexed ? "Sync page" : "Index page";

  return (
    <li className="page-row">
      <span className="page-row__name">{page.name}</span>
      <span className="page-row__count muted">{pageCountText(page)}</span>
      {indexed ? (
        <button
          type="button"
          className="button button--danger button--small"
          title="Delete page"
          disabled={syncing}
          onClick={() => askDeletePage(page)}
        >
          <Trash2 size={14} aria-hidden="true" />
          Delete page
        </button>
      ) : (
        <span className="page-row__spacer" />
      )}
      <button
        type="button"
        className="button button--ghost button--small"
        title={label}
        disabled={runningPageId !== null}
        onClick={() => void syncPage(file, page)}
      >
        {runningPageId === page.id ? <Spinner size={14} /> : <Sparkles size={14} aria-hidden="true" />}
        {label}
      </button>
    </li>
  );
}
