// The loading paths of a file, against a fake Figma reachable by both routes: whole file (and
// its cache), outline when the whole file is too large or too slow, page by page through node
// reads, and the choices that need no request at all.

import { readFigmaFixture } from "@tessary/extraction/test-support/figma-fixtures";
import { fileOf, frame, page, section, sized, text } from "@tessary/extraction/test-support/figma-trees";
import { answerFromFile, serveFigma, type FigmaRead } from "../test-support/fake-figma";
import { useMemoryStorage } from "../test-support/memory-storage";
import { FILE_CACHE_PREFIX } from "../figma/file-cache";
import { identifyFile, isLargeFileError, loadNodesInBatches, loadPageFrames } from "./load-file";
import { NO_PAGE_CHOSEN_MESSAGE, loadSelectedPages } from "./load-selected-pages";
import { buildIndexedFile } from "@tessary/extraction/build-payload";

const storage = useMemoryStorage();

// Five indexable pages (D without frames) and a cover page.
const a1 = sized("Sign in", 375, 812, [frame("Form", [frame("Field", [text("Email address")])])]);
const a2 = frame("Sign up");
const b1 = sized("Dashboard", 1440, 1024);
const c1 = sized("Step 1", 800, 600, [text("Choose plan")]);
const c2 = frame("Receipt");
const e1 = sized("Settings", 1440, 900);
const coverFrame = sized("Cover", 1920, 960);
const pages = {
  A: page("Auth", [a1, a2]),
  B: page("Home", [b1]),
  C: page("Checkout", [section("Flow", [c1]), c2]),
  D: page("Notes", []),
  E: page("Profile", [e1]),
};
const file = fileOf(pages.A, page("Cover", [coverFrame]), pages.B, pages.C, pages.D, pages.E);
const LINK = "https://www.figma.com/design/FK/Shop?node-id=1-1";

const TOO_SLOW = "Operation timed out after 120000 milliseconds with 0 bytes received";
const TOO_LARGE = 'Figma API 400 Bad Request: {"status":400,"err":"Request too large"}';

/** Figma serving the file; whole-file reads fail with `wholeFileFailure` when given. */
function serve(wholeFileFailure?: string) {
  const answer = answerFromFile(file);
  return serveFigma((read) => {
    if (read.operation === "file" && read.depth === undefined && wholeFileFailure) throw new Error(wholeFileFailure);
    return answer(read);
  });
}

const shape = (reads: FigmaRead[]) => reads.map(({ operation, depth, ids }) => ({ operation, depth, ids }));
const recorder = () => {
  const steps: string[] = [];
  return { steps, report: (message: string) => void steps.push(message) };
};

describe("identifyFile", () => {
  it("loads the whole file once, then serves it from the cache", async () => {
    const figma = serve();
    const first = recorder();
    const payload = await identifyFile(LINK, "tessary-1", "", first.report);
    expect(first.steps).toEqual(["Loading Figma file..."]);
    expect(payload.file).toMatchObject({ key: "FK", coverNodeId: coverFrame.id });
    expect(payload.pages.map((p) => p.name)).toEqual(["Auth", "Home", "Checkout", "Profile"]);
    expect(storage().getItem(`${FILE_CACHE_PREFIX}FK`)).not.toBeNull();

    const second = recorder();
    expect(await identifyFile("FK", "", "figd_T", second.report)).toEqual(payload);
    expect(second.steps).toEqual(["Loading Figma file...", "Using recently loaded Figma file..."]);
    expect(figma.reads).toHaveLength(1);
  });

  it("still succeeds when the file is too big to cache", async () => {
    storage().quota = 1000;
    serve();
    const payload = await identifyFile(LINK, "tessary-1", "");
    expect(payload.pages).toHaveLength(4);
    expect(storage().length).toBe(0);
  });

  it.each([
    ["a time-out on the token route", "", "figd_T", TOO_SLOW],
    ["a too-large answer on the session route", "tessary-1", "", TOO_LARGE],
  ])("falls back to the outline after %s", async (_case, state, token, failure) => {
    const figma = serve(failure);
    const { steps, report } = recorder();
    const outline = await identifyFile(LINK, state, token, report);
    expect(steps).toEqual(["Loading Figma file...", "File is large. Loading Figma file pages only...", "Loading Figma file pages..."]);
    expect(shape(figma.reads)).toEqual([
      { operation: "file", depth: undefined, ids: undefined },
      { operation: "file", depth: 1, ids: undefined },
    ]);
    expect(figma.reads.every((read) => read.route === (state ? "session" : "token"))).toBe(true);
    expect(outline.syncId).toBe("figma-api-outline-42");
    expect(outline.pages.map((p) => [p.name, p.sortOrder, p.frames.length])).toEqual([
      ["Auth", 0, 0],
      ["Home", 1, 0],
      ["Checkout", 2, 0],
      ["Notes", 3, 0],
      ["Profile", 4, 0],
    ]);
    expect(outline.file.coverNodeId).toBeUndefined();
  });

  it("lets any other failure through without trying the outline", async () => {
    const figma = serve('Figma API returned 403 Forbidden: {"status":403}');
    await expect(identifyFile(LINK, "", "figd_T")).rejects.toThrow("Figma API returned 403 Forbidden");
    expect(figma.reads).toHaveLength(1);
  });
});

describe("loadSelectedPages", () => {
  it("makes no request when every page of an identified file is chosen", async () => {
    serve();
    const identified = await identifyFile(LINK, "tessary-1", "");
    const figma = serve();
    const { steps, report } = recorder();
    const result = await loadSelectedPages(LINK, new Set(identified.pages.map((p) => p.id)), "tessary-1", "", report, identified);
    expect(figma.reads).toEqual([]);
    expect(steps).toEqual([]);
    expect(result.partial).toBe(false);
    expect(result.pages.map((p) => [p.name, p.frameCount, p.frames.length])).toEqual([
      ["Auth", 2, 2],
      ["Home", 1, 1],
      ["Checkout", 2, 2],
      ["Profile", 1, 1],
    ]);
    expect(result.file).toEqual(identified.file);
  });

  it("keeps only the chosen pages' frames of an identified file", async () => {
    serve();
    const identified = await identifyFile(LINK, "tessary-1", "");
    const withoutCover = { ...identified, file: { ...identified.file, coverNodeId: undefined } };
    const result = await loadSelectedPages(LINK, [pages.A.id, pages.C.id], "tessary-1", "", undefined, withoutCover);
    expect(result.partial).toBe(true);
    expect(result.pages.map((p) => [p.name, p.frameCount, p.frames.length])).toEqual([
      ["Auth", 2, 2],
      ["Home", 1, 0],
      ["Checkout", 2, 2],
      ["Profile", 1, 0],
    ]);
    // Without a cover in the base, the largest chosen frame becomes it.
    expect(result.file.coverNodeId).toBe(c1.id);
  });

  it("loads the chosen pages of an outline from the whole file", async () => {
    const figma = serve();
    const { steps, report } = recorder();
    const result = await loadSelectedPages(LINK, new Set([pages.B.id, pages.D.id]), "", "figd_T", report);
    expect(steps).toEqual(["Loading Figma file pages...", "Loading selected pages from Figma file..."]);
    expect(shape(figma.reads)).toEqual([
      { operation: "file", depth: 1, ids: undefined },
      { operation: "file", depth: undefined, ids: undefined },
    ]);
    expect(result.syncId).toBe("figma-api-outline-42");
    expect(result.partial).toBe(true);
    expect(result.pages.map((p) => [p.name, p.sortOrder, p.frameCount, p.frames.map((f) => f.name)])).toEqual([
      ["Auth", 0, 0, []],
      ["Home", 1, 1, ["Dashboard"]],
      ["Checkout", 2, 0, []],
      ["Notes", 3, 0, []], // chosen, but it holds no frames
      ["Profile", 4, 0, []],
    ]);
    expect(result.file.coverNodeId).toBe(coverFrame.id);

    // A later page sync starts from a library outline and finds the file in the cache.
    const libraryOutline = { ...result, pages: result.pages.map((p) => ({ ...p, frames: [] })) };
    const again = recorder();
    await loadSelectedPages(LINK, new Set([pages.B.id]), "", "figd_T", again.report, libraryOutline);
    expect(again.steps).toEqual(["Loading selected pages from Figma file...", "Using recently loaded Figma file..."]);

    // A sync asks for the file as it is now, and refreshes the cached copy.
    const readsBefore = figma.reads.length;
    const fresh = recorder();
    await loadSelectedPages(LINK, new Set([pages.B.id]), "", "figd_T", fresh.report, libraryOutline, { fresh: true });
    expect(fresh.steps).toEqual(["Loading selected pages from Figma file..."]);
    expect(figma.reads.slice(readsBefore).map((read) => read.operation)).toEqual(["file"]);
  });

  it("reads the chosen pages one by one when the whole file is too slow", async () => {
    const figma = serve(TOO_SLOW);
    const identify = recorder();
    const outline = await identifyFile(LINK, "tessary-1", "", identify.report);
    const { steps, report } = recorder();
    const result = await loadSelectedPages(LINK, new Set([pages.C.id, pages.A.id]), "tessary-1", "", report, outline);

    expect(steps).toEqual([
      "Loading selected pages from Figma file...",
      "File is large. Loading selected pages one by one...",
      "Reading selected page 1/2: Auth",
      "Loading containers 1/1...",
      "Loading containers 2/2...",
      "Reading selected page 2/2: Checkout",
      "Loading containers 1/1...",
      "Loading containers 1/1...",
      "Loading containers 1/1...",
      "Loading containers 1/1...",
    ]);
    // Each page to depth 1, its units whole, its sections to depth 1 and their units whole.
    expect(shape(figma.reads).slice(2)).toEqual([
      { operation: "file", depth: undefined, ids: undefined },
      { operation: "nodes", depth: 1, ids: [pages.A.id] },
      { operation: "nodes", depth: 1000, ids: [a1.id, a2.id] },
      { operation: "nodes", depth: 1, ids: [pages.C.id] },
      { operation: "nodes", depth: 1000, ids: [c2.id] },
      { operation: "nodes", depth: 1, ids: [pages.C.children![0].id] },
      { operation: "nodes", depth: 1000, ids: [c1.id] },
    ]);
    expect(result.partial).toBe(true);
    expect(result.pages.map((p) => [p.name, p.frameCount, p.frames.map((f) => f.name)])).toEqual([
      ["Auth", 2, ["Sign in", "Sign up"]],
      ["Home", 0, []],
      ["Checkout", 2, ["Step 1", "Receipt"]],
      ["Notes", 0, []],
      ["Profile", 0, []],
    ]);
    // Units come whole, with every layer's text, in a section as on the page.
    const [step1] = result.pages[2].frames;
    expect(step1).toMatchObject({ sectionName: "Flow", textContent: "Step 1 Flow Checkout Choose plan" });
    expect(result.pages[0].frames[0].textContent).toBe("Sign in Auth Email address");
    expect(result.file.coverNodeId).toBe(c1.id);
    expect(result.file.coverThumbDataUrl).toBeUndefined();
  });

  it.each(["real/design-system-template.json", "real/small-app-pages.json", "design-tokens-file.json"])(
    "gives the same rows page by page as from the whole file, for %s",
    async (name) => {
      const real = readFigmaFixture(name);
      const whole = buildIndexedFile(LINK, real);
      serveFigma(answerFromFile(real));
      for (const page of whole.pages) {
        const byNodes = await loadPageFrames(LINK, page, "tessary-1", "");
        expect(byNodes).toEqual(page.frames);
      }
    },
  );

  it("fails when no listed page is chosen, after reading only the outline", async () => {
    const figma = serve();
    await expect(loadSelectedPages(LINK, new Set(["9:9"]), "tessary-1", "")).rejects.toThrow(NO_PAGE_CHOSEN_MESSAGE);
    expect(shape(figma.reads)).toEqual([{ operation: "file", depth: 1, ids: undefined }]);
  });

  it("lets a failure that is not about size through", async () => {
    serve("Figma API 429 Too Many Requests retry-after=90: {}");
    await expect(loadSelectedPages(LINK, new Set([pages.A.id]), "tessary-1", "")).rejects.toThrow("429");
  });

  it("fails as a whole when one page read fails", async () => {
    const answer = answerFromFile(file);
    serveFigma((read) => {
      if (read.operation === "file" && read.depth === undefined) throw new Error(TOO_SLOW);
      if (read.operation === "nodes" && read.ids?.[0] === pages.C.id) throw new Error("Figma Nodes API returned 500 Internal Server Error: {}");
      return answer(read);
    });
    await expect(loadSelectedPages(LINK, new Set([pages.A.id, pages.C.id]), "", "figd_T")).rejects.toThrow(
      "Figma Nodes API returned 500",
    );
  });
});

describe("loadNodesInBatches", () => {
  it("reads 20 ids at a time, one request after the other, in id order", async () => {
    const ids = Array.from({ length: 45 }, (_, i) => `${i + 1}:1`);
    let inFlight = 0;
    let mostInFlight = 0;
    const figma = serveFigma(async (read) => {
      mostInFlight = Math.max(mostInFlight, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 1));
      inFlight--;
      // Figma answers in its own key order and leaves out what it does not find.
      const found = (read.ids ?? []).filter((id) => id !== "7:1").reverse();
      return { nodes: Object.fromEntries(found.map((id) => [id, { document: { id, name: id, type: "FRAME" } }])) };
    });
    const { steps, report } = recorder();
    const nodes = await loadNodesInBatches("FK", ids, "tessary-1", "", 3, report);
    expect(steps).toEqual(["Loading containers 20/45...", "Loading containers 40/45...", "Loading containers 45/45..."]);
    expect(figma.reads.map((read) => [read.ids!.length, read.depth])).toEqual([[20, 3], [20, 3], [5, 3]]);
    expect(mostInFlight).toBe(1);
    expect(nodes.map((node) => node.id)).toEqual(ids.filter((id) => id !== "7:1"));
  });
});

describe("isLargeFileError", () => {
  it.each([
    [new RangeError("Cannot create a string longer than 0x1fffffe8 characters"), true],
    ["Figma API 400 Bad Request: Request Too Large", true],
    ["This file is too large for the REST API", true],
    [TOO_SLOW, true],
    ["Figma metadata fetch timed out after 120s while reading file pages.", true],
    ["Render timeout", true],
    ["Figma API returned 403 Forbidden: {}", false],
    ["Figma API 429 Too Many Requests: {}", false],
  ])("reads %s as %s", (failure, large) => {
    expect(isLargeFileError(failure)).toBe(large);
  });
});

describe("loadPageFrames on a real page node", () => {
  const page = readFigmaFixture("govuk-get-started-page-node.json");

  it("extracts the page's frames from the nodes answer, emoji and all", async () => {
    const figma = serveFigma(() => ({ name: "GOV.UK", nodes: { [page.id]: { document: page } } }));
    const frames = await loadPageFrames("GOV", { id: page.id, name: page.name }, "tessary-1", "");

    expect(figma.reads).toEqual([
      { route: "session", operation: "nodes", key: "GOV", ids: ["23:233"], depth: 1, credential: "tessary-1" },
      { route: "session", operation: "nodes", key: "GOV", ids: ["756:127", "20128:12905"], depth: 1000, credential: "tessary-1" },
    ]);
    expect(frames.map(({ id, name, sortOrder }) => ({ id, name, sortOrder }))).toEqual([
      { id: "756:127", name: "👋 Getting Started", sortOrder: 0 },
      { id: "20128:12905", name: "Cover", sortOrder: 1 },
    ]);
    expect(frames[1]).toEqual({
      id: "20128:12905",
      name: "Cover",
      type: "FRAME",
      parentId: "23:233",
      sortOrder: 1,
      figmaUrl: "https://www.figma.com/file/GOV?node-id=20128%3A12905",
      textContent: "Cover 👋  Get Started Design System GOV.UK Supports GOV.UK Frontend v4.2.0 Last updated: 26 March 2023",
      searchTokens: ["cover", "get", "started", "design", "system", "gov", "uk", "supports", "frontend", "v4", "last", "updated", "26", "march", "2023"],
      tags: ["👋  Get Started", "frame", "1280x720"],
      hash: "1877823466",
      x: 0,
      y: -920,
      width: 1280,
      height: 720,
    });
    expect(frames[0].searchTokens?.slice(0, 6)).toEqual(["getting", "started", "get", "built", "by", "maintained"]);
    expect(frames[0].tags).toEqual(["👋  Get Started", "frame", "1280x3304"]);
  });

  it("gives no frames for a page the answer does not hold", async () => {
    serveFigma(() => ({ name: "GOV.UK", nodes: { [page.id]: null } }));
    expect(await loadPageFrames("GOV", { id: page.id, name: page.name }, "", "figd_T")).toEqual([]);
  });
});
