import { ArrowLeft } from "lucide-react";
import { useMemo, useState } from "react";
import { pageTally, type SearchResult } from "../search/search-frames";
import { useApp } from "./app-context";
import { EmptyState } from "./empty-state";
import { ResultsGrid } from "./results-grid";
import { SyncIndicator } from "./sync-indicator";

const ALL = "All";

interface PageTab {
  name: string;
  count: number;
}

/**
 * One tab per page name in order of first appearance ("All" comes before them). Results of one
 * page mostly come one after another, so a run of the same name is counted before the tally is
 * looked up: a whole library is counted on a keystroke that matches it.
 */
export function pageTabs(frames: readonly Pick<SearchResult, "pageName">[]): PageTab[] {
  const tallied = pageTally(frames);
  if (tallied) return tallied;
  const counts = new Map<string, number>();
  let name: string | undefined;
  let run = 0;
  for (const frame of frames) {
    if (frame.pageName === name) {
      run += 1;
      continue;
    }
    if (name !== undefined) counts.set(name, (counts.get(name) ?? 0) + run);
    name = frame.pageName;
    run = 1;
  }
  if (name !== undefined) counts.set(name, (counts.get(name) ?? 0) + run);
  return [...counts].map(([tab, count]) => ({ name: tab, count }));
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
