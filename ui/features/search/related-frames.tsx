import { ArrowLeft } from "lucide-react";
import { useEffect } from "react";
import type { SearchResult } from "../../model/search-results";
import { EmptyState } from "../../components/empty-state";
import { FrameThumb } from "../../components/frame-thumb";
import { Spinner } from "../../components/spinner";
import { useApp } from "../../components/app-context";
import { useMeaning } from "../meaning/meaning-context";
import type { FoundByMeaning } from "../meaning/meaning-store";
import { ResultCard } from "./result-card";

/** Frames found by meaning, laid out as the results are; a short list, so all of it is in the page. */
export function FoundGrid({ label, rows, onPreview }: { label: string; rows: SearchResult[]; onPreview(frame: SearchResult): void }) {
  return (
    <div className="found-grid" role="grid" aria-label={label}>
      <div className="found-grid__row" role="row">
        {rows.map((frame) => (
          <ResultCard key={frame.id} frame={frame} onPreview={onPreview} />
        ))}
      </div>
    </div>
  );
}

/** Under the exact results: the frames related to the query by meaning that are not listed above. */
export function RelatedByMeaning({ query }: { query: string }) {
  const related = useMeaning((state) => state.related);
  const openFramePreview = useApp((state) => state.openFramePreview);
  if (!related || related.query !== query) return null;
  return <RelatedSection found={related} onPreview={openFramePreview} />;
}

function RelatedSection({ found, onPreview }: { found: FoundByMeaning; onPreview(frame: SearchResult): void }) {
  if (found.pending) {
    return (
      <p className="related__status muted" role="status">
        <Spinner size={14} /> Looking for related frames
      </p>
    );
  }
  if (found.failure) {
    return (
      <p className="related__status muted" role="status">
        {found.failure}
      </p>
    );
  }
  if (found.rows.length === 0) return null;
  return (
    <section className="related" aria-labelledby="related-heading">
      <h3 id="related-heading" className="related__heading">
        Related by meaning
      </h3>
      <FoundGrid label="Related by meaning" rows={found.rows} onPreview={onPreview} />
    </section>
  );
}

/** Whether the query's related frames are still coming or have come: the empty state waits for them. */
export function useRelatedStandsIn(query: string): boolean {
  return useMeaning((state) => state.related?.query === query && (state.related.pending || state.related.rows.length > 0));
}

/** "Frames like <name>": what "Find similar" or a picture found, across all files. */
export function FramesLikeView() {
  const like = useMeaning((state) => state.like);
  const closeLike = useMeaning((state) => state.closeLike);
  const openFramePreview = useApp((state) => state.openFramePreview);
  if (!like) return null;
  return (
    <section className="view">
      <header className="view-heading">
        <div>
          <p className="kicker">Search by meaning and look</p>
          <h2>{like.title}</h2>
        </div>
        <button type="button" className="button button--ghost" onClick={closeLike}>
          <ArrowLeft size={16} aria-hidden="true" />
          Back to results
        </button>
      </header>
      {like.pending ? (
        <div className="loading" role="status">
          <Spinner size={28} />
          <h2>Looking for frames like it</h2>
        </div>
      ) : like.failure ? (
        <EmptyState title="Could not search by meaning" text={like.failure} />
      ) : like.rows.length === 0 ? (
        <EmptyState title="No frames look like it" text="Nothing in the library comes close enough." />
      ) : (
        <FoundGrid label={like.title} rows={like.rows} onPreview={openFramePreview} />
      )}
    </section>
  );
}

/** The preview's "Similar frames": the nearest pictures across all files. */
export function SimilarFrames({ frame }: { frame: SearchResult }) {
  const available = useMeaning((state) => state.available && state.status.state !== "off");
  const similar = useMeaning((state) => state.similar);
  const loadSimilar = useMeaning((state) => state.loadSimilar);
  const findSimilar = useMeaning((state) => state.findSimilar);
  const openFramePreview = useApp((state) => state.openFramePreview);
  useEffect(() => {
    if (available) void loadSimilar(frame);
  }, [available, frame, loadSimilar]);
  if (!available) return null;
  const rows = similar?.frameId === frame.id ? similar.rows : [];
  return (
    <section className="preview__similar" aria-labelledby="similar-heading">
      <header className="preview__similar-heading">
        <h3 id="similar-heading">Similar frames</h3>
        <button type="button" className="button button--small" onClick={() => void findSimilar(frame)}>
          Find similar
        </button>
      </header>
      {similar?.frameId === frame.id && similar.pending ? (
        <p className="muted" role="status">
          Looking for similar frames
        </p>
      ) : rows.length === 0 ? (
        <p className="muted">{similar?.failure ?? "No similar frames yet."}</p>
      ) : (
        <ul className="similar-strip">
          {rows.map((row) => (
            <li key={row.id}>
              <button type="button" className="similar-strip__frame" onClick={() => openFramePreview(row)} title={row.name}>
                <FrameThumb frame={row} variant="card" />
                <span>{row.name}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
