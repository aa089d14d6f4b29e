import { useState } from "react";
import { isShownThumbnail } from "../model/kept-thumbnail";
import { useApp } from "./app-context";
import { isPlaceholderThumb } from "../model/placeholder-thumb";
import type { SearchResult } from "../model/search-results";

type FrameLook = Pick<SearchResult, "name" | "thumbPath" | "width" | "height">;

/** The gradient of a frame whose picture is still on the web, not yet fetched. */
const WAITING_GRADIENT = "linear-gradient(135deg, #475569, #111827 72%)";

/** The frame's own shape, or 4 / 3 when its size is unknown. */
export function thumbAspect(frame: Pick<FrameLook, "width" | "height">): string {
  return frame.width && frame.height ? `${frame.width} / ${frame.height}` : "4 / 3";
}

/** The first two characters of a name: a character outside the basic plane (an emoji) stays whole. */
export function firstTwoCharacters(name: string): string {
  const [first = "", second = ""] = name;
  return first + second;
}

export function frameInitials(name: string): string {
  return firstTwoCharacters(name).toUpperCase();
}

/**
 * Whether a picture shows as an image: a kept (or, in the browser, web) picture that has not
 * failed to load. One that fails shows as the placeholder, never as a broken image.
 */
export function useShownPicture(src: string | null | undefined): [boolean, () => void] {
  const [failed, setFailed] = useState<string | null>(null);
  const webLinksShown = useApp((state) => state.webThumbnailsShown);
  const shown = isShownThumbnail(src, webLinksShown) && failed !== src;
  return [shown, () => setFailed(src ?? null)];
}

/** A frame's picture: in a result card (`card`) or the preview's stage (`stage`). */
export function FrameThumb({ frame, variant }: { frame: FrameLook; variant: "card" | "stage" }) {
  const className = `frame-thumb frame-thumb--${variant}`;
  const aspectRatio = thumbAspect(frame);
  const [shown, failed] = useShownPicture(frame.thumbPath);
  if (shown) {
    return (
      <div className={className} style={{ aspectRatio }}>
        <img src={frame.thumbPath} alt="" loading="lazy" decoding="async" onError={failed} />
      </div>
    );
  }
  return (
    <div className={`${className} frame-thumb--placeholder`} style={{ aspectRatio, background: isPlaceholderThumb(frame.thumbPath) ? frame.thumbPath : WAITING_GRADIENT }}>
      <span className="frame-thumb__initials">{frameInitials(frame.name)}</span>
    </div>
  );
}
