// Loading the frames of the pages the user chose. Three paths, lightest first: the frames are
// already at hand (an identified whole file); the whole file (cached or fetched); and, for files
// too large for that, one node read per chosen page.

import type { IndexedFileInfo, IndexedFilePayload, IndexedFrame, IndexedPage } from "@tessary/extraction/indexed-file";
import type { ProgressReporter } from "./progress";
import { buildIndexedFile, framesOf, largestFrame } from "@tessary/extraction/build-payload";
import { isLargeFileError, loadFileOutline, loadWholeFile, readPageFrames, type WholeFileOptions } from "./load-file";
import { chooseFigmaRoute } from "../figma/figma-api";

export const NO_PAGE_CHOSEN_MESSAGE = "Choose at least one page to index.";

function withoutFrames(page: IndexedPage, frameCount: number): IndexedPage {
  return { ...page, frameCount, frames: [] };
}

function withFrames(page: IndexedPage, frames: IndexedFrame[]): IndexedPage {
  return { ...page, frameCount: frames.length, frames };
}

/** The base's file part with a newly chosen cover, which has no thumbnail yet. */
function fileWithCover(base: IndexedFileInfo, coverNodeId: string | undefined): IndexedFileInfo {
  const file: IndexedFileInfo = { ...base };
  delete file.coverNodeId;
  delete file.coverThumbDataUrl;
  if (coverNodeId) file.coverNodeId = coverNodeId;
  return file;
}

export interface SelectedPagesOptions extends WholeFileOptions {
  /**
   * Told of each chosen page that the file in Figma no longer has; such a page is still in the
   * answer, with no frames, as every chosen page is.
   */
  onMissingPage?: (page: IndexedPage) => void;
}

export async function loadSelectedPages(
  fileLinkOrKey: string,
  chosenPageIds: Iterable<string>,
  state?: string,
  accessToken?: string,
  onProgress?: ProgressReporter,
  knownPayload?: IndexedFilePayload,
  options: SelectedPagesOptions = {},
): Promise<IndexedFilePayload> {
  const base = knownPayload ?? (await loadFileOutline(fileLinkOrKey, state, accessToken, onProgress));
  const chosenIds = new Set(chosenPageIds);
  const chosen = base.pages.filter((page) => chosenIds.has(page.id));
  if (chosen.length === 0) throw new Error(NO_PAGE_CHOSEN_MESSAGE);
  const isChosen = (page: IndexedPage) => chosenIds.has(page.id);
  const finish = (file: IndexedFileInfo, pages: IndexedPage[]): IndexedFilePayload => ({
    ...base,
    partial: chosen.length < base.pages.length,
    file,
    pages,
  });

  // The frames are already here: an identified whole file.
  if (chosen.every((page) => page.frames.length > 0)) {
    const pages = base.pages.map((page) =>
      isChosen(page) ? withFrames(page, page.frames) : withoutFrames(page, page.frameCount ?? page.frames.length),
    );
    const file = base.file.coverNodeId ? base.file : fileWithCover(base.file, largestFrame(framesOf(chosen))?.id);
    return finish(file, pages);
  }

  onProgress?.("Loading selected pages from Figma file...");
  try {
    const figmaFile = await loadWholeFile(fileLinkOrKey, chooseFigmaRoute(state, accessToken), onProgress, options);
    const whole = buildIndexedFile(fileLinkOrKey, figmaFile);
    const wholePages = new Map(whole.pages.map((page) => [page.id, page]));
    // The payload leaves out pages with nothing to index, so whether Figma still has a page is
    // read from the document's own pages.
    const inFigma = new Set((figmaFile.document?.children ?? []).filter((node) => node.type === "CANVAS").map((node) => node.id));
    const pages = base.pages.map((page) => {
      const loaded = isChosen(page) ? wholePages.get(page.id) : undefined;
      if (isChosen(page) && !inFigma.has(page.id)) options.onMissingPage?.(page);
      return loaded ? withFrames(loaded, loaded.frames) : withoutFrames(page, 0);
    });
    const coverNodeId = whole.file.coverNodeId ?? largestFrame(framesOf(pages))?.id;
    return finish(fileWithCover(base.file, coverNodeId), pages);
  } catch (failure) {
    if (!isLargeFileError(failure)) throw failure;
  }

  onProgress?.("File is large. Loading selected pages one by one...");
  const loaded = new Map<string, IndexedPage>();
  for (const [index, page] of chosen.entries()) {
    onProgress?.(`Reading selected page ${index + 1}/${chosen.length}: ${page.name}`);
    const frames = await readPageFrames(fileLinkOrKey, page, state, accessToken, onProgress);
    if (!frames) options.onMissingPage?.(page);
    loaded.set(page.id, withFrames(page, frames ?? []));
  }
  const pages = base.pages.map((page) => loaded.get(page.id) ?? withoutFrames(page, 0));
  return finish(fileWithCover(base.file, largestFrame(framesOf([...loaded.values()]))?.id), pages);
}
