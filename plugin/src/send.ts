// Sending the open file, or its current page, to Tessary one page per request, so that no
// request grows with the whole file. Pages are loaded only as they are read.

import { frameThumbnail } from "./thumbnails";
import { coverFrame, pageFrames, pagePayload, planPages, type Cover, type DocumentPage } from "./page-payload";
import type { IndexedFrame } from "@tessary/extraction/indexed-file";

export type SendCommand = "send-file" | "send-page";

export interface SendHooks {
  progress(text: string): void;
  cancelled(): boolean;
  /** Hands one page's payload to the app. */
  post(payload: unknown): Promise<void>;
}

export interface SendOutcome {
  frames: number;
  pages: number;
  /** The designer stopped it before every page was sent. */
  stopped: boolean;
  /** Why nothing could be sent, when nothing was. */
  nothing?: string;
}

async function exportPage(page: DocumentPage): Promise<unknown> {
  const node = await figma.getNodeByIdAsync(page.id);
  if (!node || node.type !== "PAGE") throw new Error(`Tessary could not read the page ${page.name}.`);
  await node.loadAsync();
  return node.exportAsync({ format: "JSON_REST_V1" });
}

async function withThumbnails(frames: IndexedFrame[]): Promise<void> {
  // One at a time: each picture is held only until it is in its frame.
  for (const frame of frames) {
    const thumb = await frameThumbnail(frame.id);
    if (thumb) frame.thumbDataUrl = thumb;
  }
}

const area = (frame: IndexedFrame) => (frame.width ?? 0) * (frame.height ?? 0);

/** The larger of the cover so far and an earlier page's largest frame; the earlier page wins a tie. */
function largerFrame(sofar: IndexedFrame | undefined, earlier: IndexedFrame | undefined): IndexedFrame | undefined {
  if (!sofar) return earlier;
  if (!earlier) return sofar;
  return area(earlier) >= area(sofar) ? earlier : sofar;
}

export async function send(command: SendCommand, fileKey: string, hooks: SendHooks): Promise<SendOutcome> {
  const documentPages = figma.root.children.map((page) => ({ id: page.id, name: page.name }));
  const plan = planPages(documentPages);
  const sortOrders = new Map(plan.indexable.map((page, index) => [page.id, index]));
  const targets =
    command === "send-page" ? plan.indexable.filter((page) => page.id === figma.currentPage.id) : plan.indexable;
  if (targets.length === 0) {
    const nothing =
      command === "send-page" ? "Tessary does not index cover pages. Choose another page." : "This file has no pages for Tessary.";
    return { frames: 0, pages: 0, stopped: false, nothing };
  }

  // The cover: the cover page's choice when there is one, else the largest frame sent.
  let cover: Cover | undefined;
  let largest: IndexedFrame | undefined;
  if (plan.cover) {
    const chosen = coverFrame(pageFrames(fileKey, plan.cover, await exportPage(plan.cover)), []);
    if (chosen) cover = { nodeId: chosen.id, thumbDataUrl: await frameThumbnail(chosen.id) };
  }

  const syncId = `figma-plugin-${Date.now()}`;
  const outcome: SendOutcome = { frames: 0, pages: 0, stopped: false };
  // Last page first: the library lists what was saved most recently first, so the file then
  // reads in document order.
  for (const [index, page] of [...targets].reverse().entries()) {
    if (hooks.cancelled()) {
      outcome.stopped = true;
      break;
    }
    hooks.progress(targets.length > 1 ? `Sending page ${index + 1} of ${targets.length}…` : `Sending ${page.name}…`);
    const frames = pageFrames(fileKey, page, await exportPage(page));
    if (frames.length === 0) continue;
    await withThumbnails(frames);
    if (!plan.cover) {
      const before = largest;
      largest = largerFrame(largest, coverFrame([], frames));
      if (largest !== before) cover = { nodeId: largest!.id, thumbDataUrl: largest!.thumbDataUrl };
    }
    const sortOrder = sortOrders.get(page.id) ?? 0;
    await hooks.post(pagePayload({ fileKey, fileName: figma.root.name, syncId, page, sortOrder, frames, cover }));
    outcome.frames += frames.length;
    outcome.pages += 1;
  }
  if (outcome.pages === 0 && !outcome.stopped) outcome.nothing = "There are no frames to send on these pages.";
  return outcome;
}

export function closingMessage(outcome: SendOutcome): string {
  if (outcome.nothing) return outcome.nothing;
  const sent = `${outcome.frames} ${outcome.frames === 1 ? "frame" : "frames"} from ${outcome.pages} ${outcome.pages === 1 ? "page" : "pages"}`;
  return outcome.stopped ? `Stopped. Sent ${sent} to Tessary.` : `Sent ${sent} to Tessary.`;
}
