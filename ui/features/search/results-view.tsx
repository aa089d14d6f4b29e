import { ArrowLeft } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { createResultRows } from "./result-rows";
import { useApp } from "../../components/app-context";
import { EmptyState } from "../../components/empty-state";
import { ResultsGrid } from "./results-grid";
import { SyncIndicator } from "../watch/sync-indicator";
import { useMeaning } from "../meaning/meaning-context";
import { FramesLikeView, RelatedByMeaning, useRelatedStandsIn } from "./related-frames";
import { countText } from "../../shared/count-text";

const ALL = "All";

export function ResultsView() {
  const likeOpen = useMeaning((state) => state.like !== null);
  return likeOpen ? <FramesLikeView /> : <ExactResultsView />;
}

function ExactResultsView() {
  const results = useApp((state) => state.results);
  const query = useApp((state) => state.query);
  const selectedFileId = useApp((state) => state.selectedFileId);
  const openFileName = useApp((state) => state.files.find((file) => file.id === state.selectedFileId)?.name);
  const closeFile = useApp((state) => state.closeFile);
  const openFramePreview = useApp((state) => state.openFramePreview);
  const searchRows = useApp((state) => state.searchRows);
  const [chosenTab, setChosenTab] = useState(ALL);
  const [selected, setSelected] = useState<number | null>(null);

  // The list shown: the state's search, of the open file, on the chosen page tab. The state's
  // own first rows serve the whole search; any other list is asked for.
  const pageName = chosenTab === ALL ? null : chosenTab;
  const list = useMemo(
    () =>
      createResultRows(
        { query: results.query, fileId: selectedFileId, pageName },
        searchRows,
        selectedFileId === null && pageName === null ? results : undefined,
      ),
    [results, selectedFileId, pageName, searchRows],
  );
  // A new list starts with nothing selected.
  useEffect(() => setSelected(null), [list]);
  const ready = useStore(list, (state) => state.ready);
  const count = useStore(list, (state) => state.count);
  const total = useStore(list, (state) => state.total);
  const tabs = useStore(list, (state) => state.pages);

  // A tab whose page has left the list (a new search, a deleted page) falls back to "All".
  useEffect(() => {
    if (ready && pageName !== null && !tabs.some((tab) => tab.name === pageName)) setChosenTab(ALL);
  }, [ready, pageName, tabs]);

  const fileOpen = selectedFileId !== null;
  // Related frames follow a search of the whole library, below its exact results.
  const relatedShown = !fileOpen && pageName === null && results.query.trim() !== "";
  const relatedStandsIn = useRelatedStandsIn(results.query) && relatedShown;
  const kicker = fileOpen ? "Indexed file" : query !== "" ? "Search results" : "Recent design memory";
  const title = fileOpen && openFileName !== undefined ? openFileName : `${countText(count, "frame")} ready`;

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
          {[{ name: ALL, count: total }, ...tabs].map(({ name, count: tabCount }) => (
            <button
              key={name}
              type="button"
              role="tab"
              aria-selected={chosenTab === name}
              className="page-tab"
              onClick={() => setChosenTab(name)}
            >
              {name}
              <span className="page-tab__count">{tabCount}</span>
            </button>
          ))}
        </div>
      ) : null}
      {ready && count === 0 && relatedStandsIn ? null : ready && count === 0 ? (
        <EmptyState
          title="No matching frames yet"
          text={
            fileOpen
              ? "This file has no frames for the selected page."
              : "Try a query like subscription modal, empty state, onboarding, pricing, or cancel flow."
          }
        />
      ) : (
        <ResultsGrid list={list} onPreview={openFramePreview} selected={selected} onSelect={setSelected} />
      )}
      {relatedShown && ready ? <RelatedByMeaning query={results.query} /> : null}
    </section>
  );
}
