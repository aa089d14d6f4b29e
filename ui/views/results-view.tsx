import { ArrowLeft } from "lucide-react";
import { useMemo, useState } from "react";
import type { SearchResult } from "../search/search-frames";
import { useApp } from "./app-context";
import { EmptyState } from "./empty-state";
import { ResultsGrid } from "./results-grid";
import { SyncIndicator } from "./sync-indicator";

const ALL = "All";

interface PageTab {
  name: string;
  count: number;
}

/** "All", then one tab per page name in order of first appearance. */
function pageTabs(frames: readonly SearchResult[]): PageTab[] {
  const counts = new Map<string, number>();
  for (const frame of frames) counts.set(frame.pageName, (counts.get(frame.pageName) ?? 0) + 1);
  return [...counts].map(([name, count]) => ({ name, count }));
}

export function ResultsView() {
  const results = useApp((state) => state.results);
  const query = useApp((state) => state.query);
  const selectedFileId = useApp((state) => state.selectedFileId);
  const openFileName = useApp((state) => state.files.find((file) => file.id === state.selectedFileId)?.name);
  const closeFile = useApp((state) => state.closeFile);
  const openFramePreview = useApp((state) => state.openFramePreview);
  const [chosenTab, setChosenTab] = useState(ALL);

  const inFile = useMemo(
    () => (selectedFileId === null ? results : results.filter((frame) => frame.fileId === selectedFileId)),
    [results, selectedFileId],
  );
  const tabs = useMemo(() => pageTabs(inFile), [inFile]);
  // A tab whose page has left the list (a new search, a deleted page) falls back to "All".
  const tab = tabs.some((candidate) => candidate.name === chosenTab) ? chosenTab : ALL;
  const shown = useMemo(() => (tab === ALL ? inFile : inFile.filter((frame) => frame.pageName === tab)), [inFile, tab]);

  const fileOpen = selectedFileId !== null;
  const kicker = fileOpen ? "Indexed file" : query !== "" ? "Search results" : "Recent design memory";
  const title = fileOpen && openFileName !== undefined ? openFileName : `${shown.length} frames ready`;

  return (
    <section className="view">
      <header className="view-heading">
        <div>
          <p className="kicker">{kicker}</p>
          <h2>{title}</h2>
        </div>
        {fileOpen ? (
          <button type="button" className="button button--ghost" onClick={closeFile}>
            <ArrowLeft size={16} aria-hidden="true" />
            All files
          </button>
        ) : (
          <SyncIndicator />
        )}
      </header>
      {tabs.length > 1 ? (
        <div className="page-tabs" role="tablist" aria-label="Figma pages">
          {[{ name: ALL, count: inFile.length }, ...tabs].map(({ name, count }) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={tab === name}
              className="page-tab"
              onClick={() => setChosenTab(name)}
            >
              {name}
              <span className="page-tab__count">{count}</span>
            </button>
          ))}
        </div>
      ) : null}
      {shown.length === 0 ? (
        <EmptyState
          title="No matching frames yet"
          text={
            fileOpen
              ? "This file has no frames for the selected page."
              : "Try a query like subscription modal, empty state, onboarding, pricing, or cancel flow."
          }
        />
      ) : (
        <ResultsGrid frames={shown} onPreview={openFramePreview} />
      )}
    </section>
  );
}
