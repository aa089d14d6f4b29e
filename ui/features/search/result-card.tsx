import { memo } from "react";
import type { SearchResult } from "../../model/search-results";
import { unitLabel } from "../../model/library-records";
import { FigmaLinkButton } from "../../components/figma-link-button";
import { FrameThumb } from "../../components/frame-thumb";

export const ResultCard = memo(function ResultCard({
  frame,
  onPreview,
  selected = false,
}: {
  frame: SearchResult;
  onPreview(frame: SearchResult): void;
  selected?: boolean;
}) {
  return (
    <article
      className={`result-card card${selected ? " result-card--selected" : ""}`}
      role="gridcell"
      aria-selected={selected}
      onClick={() => onPreview(frame)}
    >
      <FrameThumb frame={frame} variant="card" />
      <div className="result-card__body">
        {/* The name is the card's keyboard way into the preview; a click anywhere does the same. */}
        <button type="button" className="result-card__name">
          {frame.name}
        </button>
        <p className="result-card__path">
          {unitLabel(frame.frameType) ? <span className="unit-label">{unitLabel(frame.frameType)}</span> : null}
          {frame.fileName} / {frame.pageName}
        </p>
        {frame.tags.length > 0 ? (
          <ul className="tags" aria-label="Tags">
            {/* A frame may carry the same tag twice: each keeps its place. */}
            {frame.tags.slice(0, 3).map((tag, place) => (
              <li key={place}>{tag}</li>
            ))}
          </ul>
        ) : null}
        <FigmaLinkButton url={frame.figmaUrl} label="Open in Figma" />
      </div>
    </article>
  );
});
