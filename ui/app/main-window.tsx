import { useRef } from "react";
import { AccountBanner } from "../features/sign-in/account-banner";
import { useApp } from "../components/app-context";
import { FilesView } from "../features/files/files-view";
import { FramePreview } from "../features/search/frame-preview";
import { ImportView } from "../features/import/import-view";
import { LibraryGrid } from "../features/files/library-grid";
import { ProfileView } from "./profile-view";
import { ResultsView } from "../features/search/results-view";
import { SearchBox } from "../features/search/search-box";
import { ShortcutSheet, useGlobalShortcuts } from "./shortcuts";
import { Sidebar } from "./sidebar";
import { Spinner } from "../components/spinner";

export function MainWindow() {
  const hasPreview = useApp((state) => state.previewFrame !== null);
  const shortcuts = useGlobalShortcuts();
  return (
    <div className="main-window">
      <Sidebar />
      <main className="main-panel">
        <MainPanel />
      </main>
      {hasPreview ? <FramePreview /> : null}
      {shortcuts.sheetOpen ? <ShortcutSheet onClose={shortcuts.closeSheet} /> : null}
    </div>
  );
}

function MainPanel() {
  const activeView = useApp((state) => state.activeView);
  const selectedFileId = useApp((state) => state.selectedFileId);
  const isLoading = useApp((state) => state.isLoading);
  const showSearch = selectedFileId === null && (activeView === "home" || activeView === "search");
  // The loading panel stands in for the view only until the library has been read once. The
  // reloads after an import, a bridge save or a delete keep the view in place: replacing it
  // would throw away the import card's "Imported … Ready to index another file." and the Files
  // view's open rows the moment they are earned.
  const loadedOnce = useRef(false);
  if (!isLoading) loadedOnce.current = true;
  const showLoading = isLoading && !loadedOnce.current;

  return (
    <>
      <AccountBanner />
      {showSearch ? <SearchBox /> : null}
      {showLoading ? (
        <div className="loading" role="status">
          <Spinner size={28} />
          <h2>Warming up local memory</h2>
        </div>
      ) : (
        <ActiveView view={activeView} fileOpen={selectedFileId !== null} viewKey={`${activeView}:${selectedFileId ?? ""}`} />
      )}
    </>
  );
}

function ActiveView({ view, fileOpen, viewKey }: { view: string; fileOpen: boolean; viewKey: string }) {
  switch (view) {
    case "files":
      return <FilesView />;
    case "profile":
      return <ProfileView />;
    case "import":
      return <ImportView />;
    case "home":
      return fileOpen ? <ResultsView key={viewKey} /> : <LibraryGrid />;
    default:
      // The page tab starts at "All" whenever the results are shown anew.
      return <ResultsView key={viewKey} />;
  }
}
