import type { IndexedFilePayload, IndexedFrame } from "@tessary/extraction/indexed-file";
import { renderLink, serveFigma, type FigmaRead } from "../test-support/fake-figma";
import { useMemoryStorage } from "../test-support/memory-storage";
import { renderThumbnails, thumbnailIds, withKeptThumbnails } from "./thumbnails";

useMemoryStorage();

function payloadWith(frameCount: number, coverNodeId?: string): IndexedFilePayload {
  const frame = (index: number): IndexedFrame => ({
    id: `${index + 1}:1`,
    name: `Frame ${index + 1}`,
    type: "FRAME",
    parentId: "0:1",
    sortOrder: index,
    figmaUrl: "",
    textContent: "",
    searchTokens: [],
    tags: [],
    hash: "0",
  });
  const frames = Array.from({ length: frameCount }, (_, i) => frame(i));
  return {
    source: "figma-plugin",
    syncId: "figma-api-1",
    file: { key: "FK", name: "Shop", url: "https://www.figma.com/file/FK", ...(coverNodeId ? { coverNodeId } : {}) },
    pages: [
      { id: "0:1", name: "One", sortOrder: 0, frames: frames.slice(0, Math.ceil(frameCount / 2)) },
      { id: "0:2", name: "Two", sortOrder: 1, frames: frames.slice(Math.ceil(frameCount / 2)) },
    ],
  };
}

const recorder = () => {
  const steps: string[] = [];
  return { steps, report: (message: string) => void steps.push(message) };
};

/** Renders every asked id after a short wait, tracking how many reads run at once. */
function serveRenders(fail?: (read: FigmaRead) => string | undefined) {
  const stats = { inFlight: 0, mostInFlight: 0 };
  const figma = serveFigma(async (read) => {
    stats.mostInFlight = Math.max(stats.mostInFlight, ++stats.inFlight);
    await new Promise((resolve) => setTimeout(resolve, 2));
    stats.inFlight--;
    const failure = fail?.(read);
    if (failure) throw new Error(failure);
    return { err: null, images: Object.fromEntries(read.ids!.map((id) => [id, renderLink(id)])) };
  });
  return { reads: figma.reads, stats };
}

describe("renderThumbnails", () => {
  it("renders a cover and 45 frames as 20, 20 and 6 with three workers", async () => {
    const { reads, stats } = serveRenders();
    const payload = payloadWith(45, "99:1");
    const { steps, report } = recorder();
    const rendered = await renderThumbnails("FK", payload, "tessary-1", "", report);

    expect(thumbnailIds(payload)).toHaveLength(46);
    expect(reads.map((read) => [read.ids!.length, read.scale, read.route])).toEqual([
      [20, 1, "session"],
      [20, 1, "session"],
      [6, 1, "session"],
    ]);
    expect(reads[0].ids![0]).toBe("99:1");
    expect(stats.mostInFlight).toBe(3);
    expect(steps.slice(0, 3)).toEqual([
      "Rendering thumbnails 20/46 at 1x...",
      "Rendering thumbnails 20/46 at 1x...",
      "Rendering thumbnails 6/46 at 1x...",
    ]);
    expect(steps.at(-1)).toBe("Rendered thumbnails 46/46.");
    expect(rendered.file.coverThumbDataUrl).toBe(renderLink("99:1"));
    expect(rendered.pages.flatMap((p) => p.frames).every((f) => f.thumbDataUrl === renderLink(f.id))).toBe(true);
    // The input stays as it was.
    expect(payload.file.coverThumbDataUrl).toBeUndefined();
  });

  it("uses one worker for 15 frames without a cover, on the token route", async () => {
    const { reads, stats } = serveRenders();
    await renderThumbnails("FK", payloadWith(15), "", "figd_T");
    expect(reads.map((read) => [read.ids!.length, read.route, read.credential])).toEqual([[15, "token", "figd_T"]]);
    expect(stats.mostInFlight).toBe(1);
  });

  it("splits a batch that always times out down to single ids and skips them all", async () => {
    const { reads } = serveRenders(() => "Figma Images API returned 504 Gateway Timeout: render timeout");
    const { steps, report } = recorder();
    const rendered = await renderThumbnails("FK", payloadWith(20), "", "figd_T", report);

    const splits = steps.filter((step) => step.startsWith("Figma render timeout on "));
    const skips = steps.filter((step) => step.startsWith("Skipped 1 thumbnail after Figma render timeout. "));
    expect(splits).toHaveLength(19);
    expect(splits[0]).toBe("Figma render timeout on 20 thumbnails. Retrying smaller batches...");
    expect(skips).toEqual(Array.from({ length: 20 }, (_, i) => `Skipped 1 thumbnail after Figma render timeout. ${i + 1}/20 done.`));
    expect(reads).toHaveLength(39);
    expect(rendered.pages.flatMap((p) => p.frames).some((f) => "thumbDataUrl" in f)).toBe(false);
  });

  it.each([
    ["a render time-out", "Figma Images API returned 400 Bad Request: Render timeout, try requesting fewer or smaller images"],
    ["a rate limit", "Figma API 429 Too Many Requests retry-after=2: {}"],
    ["a client time-out", "Operation timed out after 60000 milliseconds with 0 bytes received"],
  ])("splits a batch of 5 into 3 and 2 after %s", async (_case, failure) => {
    let failed = false;
    const { reads } = serveRenders((read) => {
      if (read.ids!.length === 5 && !failed) return (failed = true), failure;
      return undefined;
    });
    const { steps, report } = recorder();
    const rendered = await renderThumbnails("FK", payloadWith(5), "tessary-1", "", report);
    expect(reads.map((read) => read.ids)).toEqual([["1:1", "2:1", "3:1", "4:1", "5:1"], ["1:1", "2:1", "3:1"], ["4:1", "5:1"]]);
    expect(steps).toEqual([
      "Rendering thumbnails 5/5 at 1x...",
      "Figma render timeout on 5 thumbnails. Retrying smaller batches...",
      "Rendering thumbnails 3/5 at 1x...",
      "Rendering thumbnails 2/5 at 1x...",
      "Rendered thumbnails 3/5.",
      "Rendered thumbnails 5/5.",
    ]);
    expect(rendered.pages.flatMap((p) => p.frames.map((f) => f.thumbDataUrl))).toEqual(
      ["1:1", "2:1", "3:1", "4:1", "5:1"].map(renderLink),
    );
  });

  it("keeps earlier links where Figma gives none, and reports both groups", async () => {
    const payload = payloadWith(3, "99:1");
    payload.file.coverThumbDataUrl = "https://renders.test/cover.png";
    payload.pages[0].frames[0].thumbDataUrl = "https://renders.test/old.png";
    payload.pages[0].frames[1].thumbDataUrl = "https://renders.test/older.png";
    const figma = serveFigma(() => ({ err: null, images: { "99:1": null, "2:1": "", "3:1": renderLink("3:1") } }));
    const { steps, report } = recorder();
    const rendered = await renderThumbnails("FK", payload, "tessary-1", "", report);
    expect(figma.reads).toHaveLength(1);
    expect(steps).toEqual(["Rendering thumbnails 4/4 at 1x...", "Rendered thumbnails 1/4.", "Rendered thumbnails 4/4."]);
    expect(rendered.file.coverThumbDataUrl).toBe("https://renders.test/cover.png");
    expect(rendered.pages.flatMap((p) => p.frames.map((f) => f.thumbDataUrl))).toEqual([
      "https://renders.test/old.png",
      "https://renders.test/older.png",
      renderLink("3:1"),
    ]);
  });

  it("asks twice for a cover that is also a frame and gives both its link", async () => {
    const payload = payloadWith(2, "1:1");
    const { reads } = serveRenders();
    const { steps, report } = recorder();
    const rendered = await renderThumbnails("FK", payload, "tessary-1", "", report);
    expect(reads[0].ids).toEqual(["1:1", "1:1", "2:1"]);
    expect(steps).toEqual(["Rendering thumbnails 3/3 at 1x...", "Rendered thumbnails 2/3."]);
    expect(rendered.file.coverThumbDataUrl).toBe(renderLink("1:1"));
    expect(rendered.pages[0].frames[0].thumbDataUrl).toBe(renderLink("1:1"));
  });

  it("fails at once on an authorisation failure", async () => {
    const { reads } = serveRenders(() => 'Figma Images API returned 403 Forbidden: {"status":403,"err":"Invalid token"}');
    await expect(renderThumbnails("FK", payloadWith(100), "", "figd_T")).rejects.toThrow("403 Forbidden");
    // Only the first round of the three workers was asked; nothing was split or retried.
    expect(reads).toHaveLength(3);
  });

  it("renders only the frames, and the cover, whose picture the library does not keep", async () => {
    const kept = (id: string) => `tessary://app/thumbnails/${id.replace(":", "")}0000000000000000000000000000.jpg`;
    const payload = withKeptThumbnails(payloadWith(4, "1:1"), { "1:1": kept("1:1"), "3:1": kept("3:1"), "9:9": kept("9:9") });
    const { reads } = serveRenders();
    const rendered = await renderThumbnails("FK", payload, "tessary-1", "");
    expect(reads.map((read) => read.ids)).toEqual([["2:1", "4:1"]]);
    expect(rendered.file.coverThumbDataUrl).toBe(kept("1:1"));
    expect(rendered.pages.flatMap((page) => page.frames.map((frame) => frame.thumbDataUrl))).toEqual([
      kept("1:1"),
      renderLink("2:1"),
      kept("3:1"),
      renderLink("4:1"),
    ]);

    const allKept = withKeptThumbnails(payloadWith(1), { "1:1": kept("1:1") });
    expect(await renderThumbnails("FK", allKept, "tessary-1", "")).toBe(allKept);
    expect(reads).toHaveLength(1);
  });

  it("gives a payload without frames or cover back unchanged", async () => {
    const { reads } = serveRenders();
    const { steps, report } = recorder();
    const payload = payloadWith(0);
    expect(await renderThumbnails("FK", payload, "tessary-1", "", report)).toBe(payload);
    expect(reads).toEqual([]);
    expect(steps).toEqual([]);
  });
});
