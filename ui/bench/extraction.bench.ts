import { performance } from "node:perf_hooks";
import { setFlagsFromString } from "node:v8";
import { runInNewContext } from "node:vm";
import { Worker } from "node:worker_threads";
import { buildIndexedFile } from "@tessary/extraction/build-payload";
import { median, seededRandom } from "./library-data";

// Whole-file extraction of a large file: a generated Figma file of about 100 MB (tens of
// thousands of frames, each a deep tree of groups, cards and texts, with Figma's usual
// per-node properties) is parsed with JSON.parse and turned into a payload with
// buildIndexedFile, both in this one run. Prints times, their ratio and memory; asserts nothing
// about time.

const TARGET_BYTES = 100 * 1024 * 1024;
const ROUNDS = 3;
const MB = 1024 * 1024;

const WORDS = (
  "account settings profile avatar privacy notifications checkout payment card billing invoice plan " +
  "annual monthly upgrade downgrade cancel confirm subscription pricing modal dialog sheet toast banner " +
  "empty state onboarding welcome login sign in up password reset verify email phone code search " +
  "filter sort results list grid detail gallery cart order shipping address delivery tracking " +
  "return refund support help chat message inbox thread reply feed post comment like share follow " +
  "community explore discover trending saved favourites history dashboard analytics report chart table"
).split(" ");


/** Builds the JSON text of a whole-file answer, frame by frame, until it reaches `targetBytes`. */
function generateWholeFile(targetBytes: number): { text: string; frames: number; nodes: number } {
  const random = seededRandom(7);
  const word = () => WORDS[Math.floor(random() * WORDS.length)];
  const words = (count: number) => Array.from({ length: count }, word).join(" ");
  let lastId = 0;
  let nodes = 0;
  const id = () => `${Math.floor(++lastId / 1000)}:${lastId % 1000}`;
  // Non-ASCII characters are written as \u escapes, as in an ASCII-only JSON text.
  const json = (value: string) =>
    JSON.stringify(value).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);
  const box = (x: number, y: number, width: number, height: number) =>
    `"absoluteBoundingBox":{"x":${x},"y":${y},"width":${width},"height":${height}},` +
    `"absoluteRenderBounds":{"x":${x},"y":${y},"width":${width},"height":${height}}`;
  const paint = (r: number) =>
    `"fills":[{"blendMode":"NORMAL","type":"SOLID","color":{"r":${r},"g":0.2549019753932953,"b":0.5058823823928833,"a":1}}],` +
    `"strokes":[],"strokeWeight":1,"strokeAlign":"INSIDE","effects":[]`;
  const common = (name: string, type: string, x: number, y: number, w: number, h: number, extra = "") => {
    nodes += 1;
    return (
      `"id":"${id()}","name":${json(name)},"type":"${type}","scrollBehavior":"SCROLLS",` +
      `"blendMode":"PASS_THROUGH",${box(x, y, w, h)},"constraints":{"vertical":"TOP","horizontal":"LEFT"},` +
      `"layoutAlign":"INHERIT","layoutGrow":0,${paint(random())}${extra}`
    );
  };
  const textNode = (characters: string, x: number, y: number) =>
    `{${common(characters.slice(0, 24), "TEXT", x, y, 320, 24)},"characters":${json(characters)},` +
    `"style":{"fontFamily":"Inter","fontPostScriptName":"Inter-Regular","fontWeight":400,"textAutoResize":"HEIGHT",` +
    `"fontSize":16,"textAlignHorizontal":"LEFT","textAlignVertical":"TOP","letterSpacing":0,"lineHeightPx":24,` +
    `"lineHeightPercent":100,"lineHeightUnit":"INTRINSIC_%"},"layoutVersion":4,"characterStyleOverrides":[],` +
    `"styleOverrideTable":{},"lineTypes":["NONE"],"lineIndentations":[0]}`;
  const container = (name: string, type: string, x: number, y: number, children: string[]) =>
    `{${common(name, type, x, y, 343, 120, `,"clipsContent":false,"background":[],"cornerRadius":8`)},"children":[${children.join(",")}]}`;

  // A phone screen whose copy sits five levels down: body, card, content, title row, text.
  // Figma's text often carries typographic quotes and ellipses.
  const screen = (x: number, hidden: boolean) =>
    `{${common(`${word()} ${word()} screen`, "FRAME", x, 0, 375.5, 812, hidden ? `,"visible":false` : "")},"children":[` +
    container("Body", "FRAME", x + 16, 64, [
      container("Card", "FRAME", x + 16, 64, [
        container("Content", "GROUP", x + 32, 80, [
          container("Title row", "FRAME", x + 32, 80, [textNode(words(3), x + 64, 80)]),
          textNode(`${words(10 + Math.floor(random() * 20))}\u2019s ${words(4)}\u2026`, x + 32, 112),
        ]),
      ]),
    ]) +
    "]}";

  const pieces: string[] = [];
  let bytes = 0;
  let frames = 0;
  let pageIndex = 0;
  const head = `{"name":"Bench file","lastModified":"2025-01-01T00:00:00Z","version":"123456","role":"viewer","editorType":"figma","document":{"id":"0:0","name":"Document","type":"DOCUMENT","scrollBehavior":"SCROLLS","children":[`;
  pieces.push(head);
  while (bytes < targetBytes) {
    const pageChildren: string[] = [];
    for (let i = 0; i < 1000 && bytes < targetBytes; i++) {
      const hidden = i % 97 === 0;
      // Every tenth screen sits in a section, as flows often do; a few are hidden.
      const child =
        i % 10 === 0
          ? `{${common(`Flow ${word()}`, "SECTION", i * 400, -1000, 4000, 900)},"children":[${screen(i * 400, hidden)}]}`
          : screen(i * 400, hidden);
      pageChildren.push(child);
      bytes += child.length;
      if (!hidden) frames += 1;
    }
    const page = `{"id":"${id()}","name":"Page ${++pageIndex}","type":"CANVAS","scrollBehavior":"SCROLLS","backgroundColor":{"r":0.96,"g":0.96,"b":0.96,"a":1},"prototypeStartNodeID":null,"flowStartingPoints":[],"prototypeDevice":{"type":"NONE","rotation":"NONE"},"children":[${pageChildren.join(",")}]}`;
    pieces.push(pageIndex > 1 ? `,${page}` : page);
  }
  pieces.push(`]},"components":{},"componentSets":{},"schemaVersion":0,"styles":{}}`);
  const text = pieces.join("");
  if (/[^\x00-\x7f]/.test(text)) throw new Error("The generated file must be ASCII, one byte per character");
  return { text, frames, nodes };
}

/** Samples the process's resident memory from another thread while this one is busy. */
function startRssSampler() {
  const worker = new Worker(
    `const { parentPort } = require("node:worker_threads");
     let peak = process.memoryUsage.rss();
     setInterval(() => { const rss = process.memoryUsage.rss(); if (rss > peak) peak = rss; }, 1);
     parentPort.on("message", (m) => {
       if (m === "reset") peak = process.memoryUsage.rss();
       parentPort.postMessage(peak);
     });`,
    { eval: true },
  );
  const ask = (message: string) =>
    new Promise<number>((resolve) => {
      worker.once("message", resolve);
      worker.postMessage(message);
    });
  return { reset: () => ask("reset"), peak: () => ask("peak"), stop: () => worker.terminate() };
}

const mb = (bytes: number) => `${(bytes / MB).toFixed(1)} MB`;

describe("whole-file extraction", () => {
  it("prints buildIndexedFile against JSON.parse of the same text, and memory", async () => {
    setFlagsFromString("--expose-gc");
    const gc = runInNewContext("gc") as () => void;
    const heapUsed = () => {
      gc();
      return process.memoryUsage().heapUsed;
    };

    const started = performance.now();
    const generated = generateWholeFile(TARGET_BYTES);
    const size = generated.text.length;
    console.log(
      `generated ${mb(size)}: ${generated.frames} indexable frames, ${generated.nodes} nodes ` +
        `in ${((performance.now() - started) / 1000).toFixed(1)} s`,
    );

    const sampler = startRssSampler();
    const parseTimes: number[] = [];
    const extractTimes: number[] = [];
    let treeBytes = 0;
    let payloadBytes = 0;
    let parsePeakRss = 0;
    let extractPeakRss = 0;
    let framesOut = 0;

    // Each round in its own function, so that nothing of an earlier round stays reachable.
    const round = async () => {
      const beforeParse = heapUsed();
      const rssBeforeParse = await sampler.reset();
      let t = performance.now();
      const file = JSON.parse(generated.text);
      parseTimes.push(performance.now() - t);
      parsePeakRss = Math.max(parsePeakRss, (await sampler.peak()) - rssBeforeParse);
      const withTree = heapUsed();
      treeBytes = withTree - beforeParse;

      const rssBeforeExtract = await sampler.reset();
      t = performance.now();
      const payload = buildIndexedFile("BENCH", file);
      extractTimes.push(performance.now() - t);
      extractPeakRss = Math.max(extractPeakRss, (await sampler.peak()) - rssBeforeExtract);
      payloadBytes = heapUsed() - withTree;
      framesOut = payload.pages.reduce((sum, page) => sum + page.frames.length, 0);
    };
    try {
      for (let i = 0; i < ROUNDS; i++) await round();
    } finally {
      await sampler.stop();
    }

    const parseMs = median(parseTimes);
    const extractMs = median(extractTimes);
    // The heap at its fullest holds the text, the parsed file and what extraction builds or
    // throws away; the latter is bounded by the process's memory growth during extraction.
    const peakHeap = size + treeBytes + Math.max(payloadBytes, extractPeakRss);
    console.log(`frames extracted: ${framesOut} (expected ${generated.frames})`);
    console.table({
      "JSON.parse": { "median ms": parseMs.toFixed(0), runs: parseTimes.map((v) => v.toFixed(0)).join(" / ") },
      buildIndexedFile: { "median ms": extractMs.toFixed(0), runs: extractTimes.map((v) => v.toFixed(0)).join(" / ") },
    });
    console.log(`extraction / parse time: ${(extractMs / parseMs).toFixed(2)}x (target <= 1x)`);
    console.log(
      `heap: text ${mb(size)}, parsed file ${mb(treeBytes)}, payload ${mb(payloadBytes)}; ` +
        `memory growth during parse ${mb(parsePeakRss)}, during extraction ${mb(extractPeakRss)}`,
    );
    console.log(`peak heap / file size: ${(peakHeap / size).toFixed(2)}x (target <= 3x)`);
    console.log(`extraction's own peak / file size: ${(Math.max(payloadBytes, extractPeakRss) / size).toFixed(2)}x`);
    expect(framesOut).toBe(generated.frames);
  });
});
