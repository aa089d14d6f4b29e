// Benchmark: a browser-storage library of 5,000 frames in the built page, in Chromium.
// Prints (never judges) how long a keystroke in the search box takes to reach the screen, and
// the longest tasks while the results view shows all 5,000 frames and is scrolled to the end.
//
//   node tests/e2e/browser/search-latency.bench.mjs
import { rmSync } from "node:fs";
import { buildPage, launchBrowser, startStaticServer } from "./support/page-server.mjs";
import { percentile } from "../../../bench/stats.mjs";

const FILES = 20;
const PAGES_PER_FILE = 5;
const FRAMES_PER_PAGE = 50;
const WORDS = ["checkout", "payment", "modal", "onboarding", "pricing", "settings", "profile", "empty", "state", "cart",
  "subscription", "cancel", "flow", "dashboard", "search", "filter", "login", "signup", "error", "success", "table", "card"];
const GRADIENTS = ["#6ee7b7", "#93c5fd", "#fda4af", "#fcd34d", "#c4b5fd", "#67e8f9"];

function word(n) {
  return WORDS[n % WORDS.length];
}

/** The browser fallback store's document for a library of FILES × PAGES × FRAMES frames. */
function libraryDocument(base) {
  const start = Date.parse("2025-01-01T00:00:00.000Z");
  const files = [];
  const pages = [];
  const frames = [];
  let n = 0;
  for (let f = 0; f < FILES; f++) {
    const key = `KEY${String(f).padStart(4, "0")}`;
    const fileId = `file-workspace-1021-${key}`;
    const fileName = `${word(f + 3)} ${word(f + 7)} file ${f}`;
    const at = new Date(start + f * 60_000).toISOString();
    files.unshift({ id: fileId, workspaceId: "local-workspace", figmaFileKey: key, name: fileName, coverThumbPath: null,
      lastIndexedAt: at, totalPages: PAGES_PER_FILE, totalFrames: PAGES_PER_FILE * FRAMES_PER_PAGE, syncStatus: "synced", updatedAt: at });
    for (let p = 0; p < PAGES_PER_FILE; p++) {
      const pageId = `${fileId}-${p}:0`;
      const pageName = `${word(p + f)} page`;
      pages.push({ id: pageId, fileId, figmaPageId: `${p}:0`, name: pageName, sortOrder: p, frameCount: FRAMES_PER_PAGE,
        indexedFrameCount: FRAMES_PER_PAGE, fileName, updatedAt: at });
      for (let i = 0; i < FRAMES_PER_PAGE; i++, n++) {
        const nodeId = `${p}:${i + 1}`;
        const width = n % 3 === 0 ? 390 : 1440;
        const height = n % 3 === 0 ? 844 : 1024;
        frames.push({
          id: `${fileId}-${nodeId}`, fileId, pageId, figmaNodeId: nodeId,
          name: `${word(n)} ${word(n * 7 + 1)} ${i}`, frameType: "FRAME",
          searchText: `${word(n + 1)} ${word(n + 2)} ${word(n * 3)} headline, body copy, primary action, secondary action ${n}`,
          tags: [word(n), word(n + 5), "frame"],
          thumbPath: n % 2 === 0 ? `${base}/thumb/${n}.png?w=240&h=${Math.round((240 * height) / width)}`
            : `linear-gradient(135deg, ${GRADIENTS[n % 6]}, #111827 72%)`,
          imagePath: null, figmaUrl: `https://www.figma.com/file/${key}?node-id=${nodeId.replace(":", "-")}`,
          nodeHash: `h${n}`, parentNodeId: `${p}:0`, sectionName: null, x: i * 500, y: 0, width, height,
          status: "active", sortOrder: i, fileName, pageName, updatedAt: at, lastIndexedAt: at,
        });
      }
    }
  }
  return { files, pages, frames, syncJobs: [], searchEvents: [] };
}

const summary = (values) =>
  `n=${values.length} p50=${percentile(values, 50).toFixed(1)} ms p95=${percentile(values, 95).toFixed(1)} ms max=${Math.max(...values).toFixed(1)} ms`;

const pageDir = buildPage();
const server = await startStaticServer(pageDir);
const browser = await launchBrowser({ width: 1180, height: 820 });
try {
  const page = browser.context.pages()[0] ?? (await browser.context.newPage());
  await browser.context.route("http://127.0.0.1:8787/**", (route) => route.abort("connectionrefused"));
  await page.goto(`${server.base}/index.html`);
  const document = JSON.stringify(libraryDocument(server.base));
  await page.evaluate((text) => {
    localStorage.clear();
    localStorage.setItem("tessary-figma-account", JSON.stringify({ id: "1021", handle: "Ana Reyes", email: "ana@studio.example" }));
    localStorage.setItem("tessary-current-user", JSON.stringify({ id: "1021", name: "Ana Reyes", email: "ana@studio.example",
      avatarUrl: null, authProvider: "figma", createdAt: "2025-01-01T00:00:00.000Z" }));
    localStorage.setItem("tessary-desktop-browser-db", text);
  }, document);
  console.log(`library: ${FILES} files, ${FILES * PAGES_PER_FILE} pages, ${FILES * PAGES_PER_FILE * FRAMES_PER_PAGE} frames, ${(document.length / 1e6).toFixed(2)} M characters in browser storage`);

  // Measure in the page: from the key event to the first moment after the next frame was painted.
  await page.addInitScript(() => {
    const w = window;
    w.__bench = { keys: [], longTasks: [], steps: [] };
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.__bench.longTasks.push({ at: entry.startTime, duration: entry.duration });
    }).observe({ type: "longtask", buffered: true });
    // The page clears its measures from the timeline once made; an observer still sees each.
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) w.__bench.steps.push({ name: entry.name, duration: entry.duration });
    }).observe({ type: "measure" });
    w.addEventListener(
      "keydown",
      (event) => {
        const t0 = event.timeStamp;
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => w.__bench.keys.push(performance.now() - t0);
          channel.port2.postMessage(null);
        });
      },
      true,
    );
  });
  const loadStart = Date.now();
  await page.reload();
  await page.getByRole("heading", { name: "20 indexed files" }).waitFor({ timeout: 60_000 });
  console.log(`start-up to the library grid: ${Date.now() - loadStart} ms`);

  const box = page.getByRole("searchbox", { name: "Search designs" });
  const keystrokes = [];
  for (const query of ["checkout modal", "empty state", "pricing", "dashboard filter"]) {
    await page.evaluate(() => (window.__bench.keys = []));
    await box.pressSequentially(query, { delay: 140 });
    await page.waitForTimeout(300);
    keystrokes.push(...(await page.evaluate(() => window.__bench.keys)));
    await box.fill("");
    await page.waitForTimeout(300);
  }
  console.log(`keystroke → results painted, typing at 140 ms a key: ${summary(keystrokes)}`);
  const steps = await page.evaluate(() => {
    const by = {};
    for (const entry of window.__bench.steps) {
      if (!entry.name.startsWith("tessary:")) continue;
      (by[entry.name] ??= []).push(entry.duration);
    }
    return by;
  });
  for (const [name, values] of Object.entries(steps)) console.log(`  ${name}: ${summary(values)}`);

  // Typed slowly: each key's search and paint alone.
  const slow = [];
  for (const query of ["checkout", "pricing"]) {
    await page.evaluate(() => (window.__bench.keys = []));
    await box.pressSequentially(query, { delay: 600 });
    await page.waitForTimeout(600);
    slow.push(...(await page.evaluate(() => window.__bench.keys)));
    await box.fill("");
    await page.waitForTimeout(600);
  }
  console.log(`keystroke → results painted, typing at 600 ms a key: ${summary(slow)}`);

  // A blank is a search for everything: the results view then holds all 5,000 frames.
  await page.evaluate(() => {
    window.__bench.keys = [];
    window.__bench.longTasks = [];
  });
  await box.press(" ");
  await page.getByRole("heading", { name: "5000 frames ready" }).waitFor();
  await page.waitForTimeout(300);
  const [blank] = await page.evaluate(() => window.__bench.keys);
  console.log(`blank keystroke → all 5,000 results painted: ${blank.toFixed(1)} ms`);
  await page.waitForTimeout(500);
  await page.evaluate(() => (window.__bench.longTasks = []));

  const scrollStart = Date.now();
  let atEnd = false;
  for (let step = 0; step < 4000 && !atEnd; step++) {
    await page.mouse.wheel(0, 1600);
    await page.waitForTimeout(16);
    if (step % 20 === 0) {
      atEnd = await page.evaluate(() => window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2);
    }
  }
  await page.waitForTimeout(500);
  const inPage = await page.locator(".result-card").count();
  const lastShown = await page.locator(".result-card__name", { hasText: /\b49$/ }).count();
  // Every long task counts, the delayed write of the status cycle's history included.
  const longTasks = await page.evaluate(() => window.__bench.longTasks.map((task) => task.duration));
  console.log(`scrolled to the end of 5,000 results in ${Date.now() - scrollStart} ms; cards in the page at the end: ${inPage} (last rows shown: ${lastShown > 0})`);
  const describe = (list) => `count=${list.length}, longest=${list.length ? Math.max(...list).toFixed(0) : 0} ms`;
  console.log(`long tasks (>50 ms) while scrolling through all 5,000: ${describe(longTasks)}`);

  await page.evaluate(() => (window.__bench.keys = []));
  await box.press("m");
  await page.waitForTimeout(400);
  const [narrowing] = await page.evaluate(() => window.__bench.keys);
  console.log(`keystroke with 5,000 cards on screen → results painted: ${narrowing.toFixed(1)} ms`);
} finally {
  await browser.close();
  await server.close();
  rmSync(pageDir, { recursive: true, force: true });
}
