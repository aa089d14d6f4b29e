// Thumbnails for a payload built from the Figma REST API: Figma renders every frame (and the
// cover) whose picture the library does not already keep, and the library fetches and keeps
// the links it gives. Its render endpoint times out or rate-limits on big batches, so the work
// goes in batches of 20, three at a time, and a batch that times out is halved again and again;
// a single id that still fails is skipped without a thumbnail.

import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import type { ProgressReporter } from "./progress";
import { mapInPool } from "../shared/promise-pool";
import { chooseFigmaRoute, getFigmaImages, type FigmaRoute } from "../figma/figma-api";
import { failureText } from "../figma/messages";
import { isKeptThumbnail } from "../model/kept-thumbnail";

const THUMBNAIL_BATCH_SIZE = 20;
const THUMBNAIL_WORKERS = 3;
const THUMBNAIL_SCALE = 1;
const RETRYABLE_SIGNS = ["render timeout", "timeout", "timed out", "429"];

type RenderResult = readonly (readonly [id: string, link: string | null])[];

export function isRetryableRenderFailure(failure: unknown): boolean {
  const text = failureText(failure).toLowerCase();
  return RETRYABLE_SIGNS.some((sign) => text.includes(sign));
}

/**
 * What needs a render: the cover first (when there is one), then every frame in page and frame
 * order, leaving out those whose picture is already kept; not de-duplicated.
 */
export function thumbnailIds(payload: IndexedFilePayload): string[] {
  const { coverNodeId, coverThumbDataUrl } = payload.file;
  const ids = coverNodeId && !isKeptThumbnail(coverThumbDataUrl) ? [coverNodeId] : [];
  for (const page of payload.pages) {
    for (const frame of page.frames) if (!isKeptThumbnail(frame.thumbDataUrl)) ids.push(frame.id);
  }
  return ids;
}

/** The payload with the library's kept pictures (by node id) on the frames, and the cover, they belong to. */
export function withKeptThumbnails(payload: IndexedFilePayload, kept: Readonly<Record<string, string>>): IndexedFilePayload {
  const coverKept = payload.file.coverNodeId ? kept[payload.file.coverNodeId] : undefined;
  return {
    ...payload,
    file: coverKept ? { ...payload.file, coverThumbDataUrl: coverKept } : payload.file,
    pages: payload.pages.map((page) => ({
      ...page,
      frames: page.frames.map((frame) => (kept[frame.id] ? { ...frame, thumbDataUrl: kept[frame.id] } : frame)),
    })),
  };
}

export async function renderThumbnails(
  fileLinkOrKey: string,
  payload: IndexedFilePayload,
  state?: string,
  accessToken?: string,
  onProgress?: ProgressReporter,
): Promise<IndexedFilePayload> {
  const ids = thumbnailIds(payload);
  if (ids.length === 0) return payload;
  const route: FigmaRoute = chooseFigmaRoute(state, accessToken);
  const total = ids.length;
  const done = new Set<string>();
  const report = (message: string) => onProgress?.(message);

  const settle = (settled: readonly string[]) => {
    if (settled.length === 0) return;
    for (const id of settled) done.add(id);
    report(`Rendered thumbnails ${done.size}/${total}.`);
  };

  const render = async (batch: readonly string[]): Promise<RenderResult> => {
    report(`Rendering thumbnails ${Math.min(done.size + batch.length, total)}/${total} at ${THUMBNAIL_SCALE}x...`);
    let images: Record<string, string | null | undefined>;
    try {
      images = (await getFigmaImages(route, fileLinkOrKey, batch, THUMBNAIL_SCALE))?.images ?? {};
    } catch (failure) {
      if (!isRetryableRenderFailure(failure)) throw failure;
      if (batch.length === 1) {
        done.add(batch[0]);
        report(`Skipped 1 thumbnail after Figma render timeout. ${done.size}/${total} done.`);
        return [[batch[0], null]];
      }
      report(`Figma render timeout on ${batch.length} thumbnails. Retrying smaller batches...`);
      const half = Math.ceil(batch.length / 2);
      const [first, second] = await Promise.all([render(batch.slice(0, half)), render(batch.slice(half))]);
      return [...first, ...second];
    }
    const result = batch.map((id) => {
      const link = images[id];
      return [id, typeof link === "string" && link ? link : null] as const;
    });
    settle(result.filter(([, link]) => link !== null).map(([id]) => id));
    settle(result.filter(([, link]) => link === null).map(([id]) => id));
    return result;
  };

  const batches: string[][] = [];
  for (let start = 0; start < ids.length; start += THUMBNAIL_BATCH_SIZE) {
    batches.push(ids.slice(start, start + THUMBNAIL_BATCH_SIZE));
  }
  const rendered = await mapInPool(batches, THUMBNAIL_WORKERS, render);

  // A link never gives way to "nothing": an id asked twice (the cover is also a frame) keeps the
  // link it got from either request.
  const links = new Map<string, string | null>();
  for (const result of rendered) {
    for (const [id, link] of result) if (link !== null || !links.has(id)) links.set(id, link);
  }

  const coverLink = payload.file.coverNodeId ? links.get(payload.file.coverNodeId) : undefined;
  return {
    ...payload,
    file: coverLink ? { ...payload.file, coverThumbDataUrl: coverLink } : payload.file,
    pages: payload.pages.map((page) => ({
      ...page,
      frames: page.frames.map((frame) => {
        const link = links.get(frame.id);
        return link ? { ...frame, thumbDataUrl: link } : frame;
      }),
    })),
  };
}
