// Indexing or syncing one page of a file that is already in the library. The file's outline is
// rebuilt from the library alone, the chosen page is read from Figma, and the page is saved as
// a partial payload so that the file's other pages stay as they are.

import { readAccessToken } from "../figma/credentials";
import { fileLink } from "@tessary/extraction/build-payload";
import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { loadSelectedPages } from "./load-selected-pages";
import { renderThumbnails } from "./thumbnails";
import type { LibraryFile, LibraryPage } from "../model/library-records";
import { countText } from "../shared/count-text";

/** Whether a page has frames in the library (older page records carry only `frameCount`). */
export function isPageIndexed(page: LibraryPage): boolean {
  return (page.indexedFrameCount ?? page.frameCount) > 0;
}

/** "12 frames", "12 frames available", "Not indexed yet", with " / 10 indexed" when they differ. */
export function pageCountText(page: LibraryPage): string {
  const indexed = page.indexedFrameCount ?? 0;
  let text: string;
  if (indexed > 0) text = countText(page.frameCount, "frame");
  else if (page.frameCount > 0) text = `${countText(page.frameCount, "frame")} available`;
  else text = "Not indexed yet";
  if (indexed > 0 && indexed !== page.frameCount) text += ` / ${indexed} indexed`;
  return text;
}

/** The file as the library knows it: every page in order, no frames. */
export function libraryOutline(file: LibraryFile, pages: readonly LibraryPage[], now: number = Date.now()): IndexedFilePayload {
  return {
    source: "figma-plugin",
    syncId: `local-outline-${file.figmaFileKey}-${now}`,
    file: { key: file.figmaFileKey, name: file.name, url: fileLink(file.figmaFileKey) },
    pages: pages
      .filter((page) => page.fileId === file.id)
      .sort((a, b) => a.sortOrder - b.sortOrder)
      .map((page) => ({ id: page.figmaPageId, name: page.name, sortOrder: page.sortOrder, frameCount: page.frameCount, frames: [] })),
  };
}

export interface PageSyncDeps {
  /** The login state Figma is read by as the sync goes on (empty: the token route). */
  loginState(): string;
  importApiPayload(payload: IndexedFilePayload, options?: { openFile?: boolean }): Promise<string>;
  /** The payload with the pictures the library keeps for its unchanged frames. */
  knownThumbnails(payload: IndexedFilePayload, keptCover?: string | null): Promise<IndexedFilePayload>;
  report(message: string): void;
}

/** Reads, renders and saves one page; gives the status text of a finished sync. */
export async function syncLibraryPage(
  file: LibraryFile,
  page: LibraryPage,
  pages: readonly LibraryPage[],
  deps: PageSyncDeps,
): Promise<string> {
  const indexed = isPageIndexed(page);
  deps.report(`${indexed ? "Syncing" : "Indexing"} ${page.name}...`);
  const [frames] = await syncLibraryPages(file, [page], pages, deps);
  return `${indexed ? "Synced " : "Indexed "}${countText(frames, "frame")} from ${page.name}.`;
}

/**
 * Reads the file once for all of these pages, renders what changed and saves them in one
 * partial payload; gives each page's frame count. A page Figma no longer has is told as a
 * failure once the others are saved: its frames stay as they were.
 */
export async function syncLibraryPages(
  file: LibraryFile,
  chosen: readonly LibraryPage[],
  pages: readonly LibraryPage[],
  deps: PageSyncDeps,
): Promise<number[]> {
  const outline = libraryOutline(file, pages);
  const gone = new Set<string>();
  const result = await loadSelectedPages(
    file.figmaFileKey,
    new Set(chosen.map((page) => page.figmaPageId)),
    deps.loginState(),
    readAccessToken(),
    deps.report,
    outline,
    // Syncing is how a designer picks up changes made in Figma since the last load: never
    // answer it from the copy cached by an earlier load.
    { fresh: true, onMissingPage: (missing) => gone.add(missing.id) },
  );
  // By id first: a file may hold two pages of one name, and the other may come first.
  const loaded = chosen.map((page) =>
    gone.has(page.figmaPageId)
      ? undefined
      : (result.pages.find((candidate) => candidate.id === page.figmaPageId) ??
        result.pages.find((candidate) => candidate.name === page.name)),
  );
  const found = loaded.filter((page) => page !== undefined);
  if (found.length > 0) {
    const partial: IndexedFilePayload = { ...result, partial: true, pages: found };
    const known = await deps.knownThumbnails(partial, file.coverThumbPath);
    const rendered = await renderThumbnails(file.figmaFileKey, known, deps.loginState(), readAccessToken(), deps.report);
    await deps.importApiPayload(rendered, { openFile: false });
  }
  const missing = chosen.filter((_, index) => loaded[index] === undefined);
  if (missing.length > 0) {
    throw new Error(missing.map((page) => `Could not find page "${page.name}" in Figma.`).join(" "));
  }
  return loaded.map((page) => page!.frames.length);
}
