// Thumbnails the library keeps: files the desktop app serves from its thumbnails folder, or (in
// the browser store) the picture's data itself. A web link is a picture still to be fetched and
// shows as the placeholder until it is.

export const KEPT_THUMBNAIL_PREFIX = "tessary://app/thumbnails/";

export function isKeptThumbnail(thumbPath: string | null | undefined): boolean {
  return typeof thumbPath === "string" && (thumbPath.startsWith(KEPT_THUMBNAIL_PREFIX) || thumbPath.startsWith("data:image/"));
}

/**
 * Whether a thumbnail shows as an image. A library that keeps pictures shows only those; the
 * browser store, which cannot, shows web links as they are.
 */
export function isShownThumbnail(thumbPath: string | null | undefined, webLinksShown: boolean): boolean {
  return isKeptThumbnail(thumbPath) || (webLinksShown && typeof thumbPath === "string" && thumbPath.startsWith("http"));
}
