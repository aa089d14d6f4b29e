import { X } from "lucide-react";
import { useApp } from "../../components/app-context";
import { FigmaLinkButton } from "../../components/figma-link-button";
import { FrameThumb } from "../../components/frame-thumb";
import { useFocusTrap } from "../../components/use-focus-trap";
import type { SearchResult } from "../../model/search-results";
import { SimilarFrames } from "./related-frames";

/** The frame being previewed; Escape (a window shortcut) closes it. */
export function FramePreview() {
  const frame = useApp((state) => state.previewFrame);
  const close = useApp((state) => state.closeFramePreview);
  return frame ? <PreviewDialog frame={frame} close={close} /> : null;
}

function PreviewDialog({ frame, close }: { frame: SearchResult; close(): void }) {
  const dialog = useFocusTrap<HTMLDivElement>();
  return (
    <div className="backdrop" onClick={close}>
      <div
        ref={dialog}
        className="preview"
        role="dialog"
        aria-modal="true"
        aria-label={frame.name}
        onClick={(event) => event.stopPropagation()}
      >
        <header className="preview__toolbar">
          <div className="preview__title">
            <strong>{frame.name}</strong>
            <span className="muted">
              {frame.fileName} / {frame.pageName}
            </span>
          </div>
          <FigmaLinkButton url={frame.figmaUrl} label="Figma" />
          <button type="button" className="icon-button" aria-label="Close preview" onClick={close} autoFocus>
            <X size={18} aria-hidden="true" />
          </button>
        </header>
        <div className="preview__stage">
          <FrameThumb frame={frame} variant="stage" />
        </div>
        <SimilarFrames frame={frame} />
      </div>
    </div>
  );
}
