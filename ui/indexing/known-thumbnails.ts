// Before a file is rendered, the library says which of its frames it already keeps a picture of
// for the same content (same hash): those are not rendered again.

import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { withKeptThumbnails } from "./thumbnails";
import { currentWorkspaceId, fileRowId } from "../model/library-ids";
import { isKeptThumbnail } from "../model/kept-thumbnail";
import type { LibraryRepository } from "../library/library-repository";

/**
 * The payload with the pictures the library keeps for its unchanged frames. A page sync carries
 * one page, so its cover may be a frame of another: that keeps the file's kept cover.
 */
export async function withKnownThumbnails(
  library: Pick<LibraryRepository, "keptThumbnails">,
  payload: IndexedFilePayload,
  keptCover?: string | null,
): Promise<IndexedFilePayload> {
  const frames = payload.pages.flatMap((page) =>
    page.frames.flatMap((frame) => (typeof frame.hash === "string" && frame.hash ? [{ id: frame.id, hash: frame.hash }] : [])),
  );
  let known = payload;
  if (frames.length > 0) {
    try {
      known = withKeptThumbnails(payload, await library.keptThumbnails(fileRowId(currentWorkspaceId(), payload.file.key), frames));
    } catch {
      // A library that cannot tell means every frame is rendered, as before.
    }
  }
  const { coverNodeId, coverThumbDataUrl } = known.file;
  const coverElsewhere = coverNodeId && !frames.some((frame) => frame.id === coverNodeId);
  if (known.partial && coverElsewhere && !isKeptThumbnail(coverThumbDataUrl) && isKeptThumbnail(keptCover)) {
    known = { ...known, file: { ...known.file, coverThumbDataUrl: keptCover! } };
  }
  return known;
}
