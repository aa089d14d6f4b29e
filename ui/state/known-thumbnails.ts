// Before a file is rendered, the library says which of its frames it already keeps a picture of
// for the same content (same hash): those are not rendered again.

import type { IndexedFilePayload } from "../indexing/indexed-file";
import { withKeptThumbnails } from "../indexing/thumbnails";
import { currentWorkspaceId, fileRowId } from "../library/library-ids";
import { keptThumbnails } from "../library/library-store";

export async function withKnownThumbnails(payload: IndexedFilePayload): Promise<IndexedFilePayload> {
  const frames = payload.pages.flatMap((page) =>
    page.frames.flatMap((frame) => (typeof frame.hash === "string" && frame.hash ? [{ id: frame.id, hash: frame.hash }] : [])),
  );
  if (frames.length === 0) return payload;
  try {
    const kept = await keptThumbnails(fileRowId(currentWorkspaceId(), payload.file.key), frames);
    return withKeptThumbnails(payload, kept);
  } catch {
    return payload; // a library that cannot tell means every frame is rendered, as before
  }
}
