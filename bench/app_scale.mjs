// The real app at scale, driven through WebKitWebDriver (test-only automation flag):
// saving a 10,000-frame payload through the real SQL bridge against the native floor, a
// 100,000-frame library's keystroke → results painted against a plain substring loop in the
// same page, and start-up (exec → first paint of the main window) and total PSS with that
// library against the bare GTK + WebKitGTK shell. Prints figures; judges nothing.
//   dbus-run-session -- xvfb-run -a node bench/app_scale.mjs [build folder]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { descendants, measure, pssKiB } from "./shell_startup.mjs";
import { openSession, removeTempHome, startDriver, tempHome, waitFor } from "../tests/e2e/support/webdriver.mjs";

const build = resolve(process.argv[2] ?? "build");
process.env.TESSARY_BINARY = join(build, "tessary");
const FRAMES_PER_FILE = 10_000;
const FILES = Number(process.env.BENCH_FILES ?? 10);
const WORDS = ("checkout payment modal onboarding pricing settings profile empty state cart subscription cancel flow " +
  "dashboard search filter login signup error success table card invoice receipt shipping address wallet banner " +
  "notification avatar upload export import chart report calendar booking review rating message inbox").split(" ");

function seeded(seed) {
  let x = seed >>> 0 || 1;
  return () => ((x = (x * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function payload(fileIndex) {
  const random = seeded(fileIndex + 1);
  const words = (n) => Array.from({ length: n }, () => WORDS[Math.floor(random() * WORDS.length)]).join(" ");
  const pages = Array.from({ length: 10 }, (_, p) => ({
    id: `${p + 1}:0`,
    name: `${words(2)} ${p}`,
    sortOrder: p,
    frames: Array.from({ length: FRAMES_PER_FILE / 10 }, (_, f) => {
      const id = `${p + 1}:${f + 1}`;
      const textLength = 200 + Math.floor(random() * 1800);
      let text = "";
      while (text.length < textLength) text += `${words(8)}. `;
      return {
        id, name: `${words(2)} ${f}`, type: "FRAME", parentId: `${p + 1}:0`, x: f * 400, y: 0, width: 375, height: 812,
        sortOrder: f, figmaUrl: `https://www.figma.com/file/F${fileIndex}?node-id=${p + 1}-${f + 1}`,
        textContent: text.slice(0, textLength), searchTokens: [], tags: [words(1), words(1), "375x812"], hash: `h${id}`,
      };
    }),
  }));
  return { source: "figma-plugin", syncId: `bench-${fileIndex}`, file: { key: `F${fileIndex}`, name: `Bench file ${fileIndex}`,
    url: `https://www.figma.com/file/F${fileIndex}` }, pages };
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const percentile = (v, p) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor((v.length * p) / 100))];

const home = tempHome();
const driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
const appPss = () => {
  const pid = Number(execFileSync("pgrep", ["-n", "-f", join(build, "tessary")]).toString().trim());
  return pssKiB(descendants(pid)) / 1024;
};
try {
  let session = await openSession(driver);
  await session.execute(`
    localStorage.setItem("tessary-figma-account", JSON.stringify({ id: "1021", handle: "Bench", email: "bench@example.com" }));
    localStorage.setItem("tessary-current-user", JSON.stringify({ id: "1021", name: "Bench", email: "bench@example.com",
      avatarUrl: null, authProvider: "figma", createdAt: "2025-01-01T00:00:00.000Z" }));`);

  // Saving: every payload of the library through the page's library store and the real SQL
  // bridge, each a new file of 10k frames, timed from the call to its promise settling. The
  // first save after start-up also warms the page's code and the shell's buffers, so it is
  // shown on its own as well as in the median over all of them.
  const saves = [];
  for (let f = 0; f < FILES; f++) {
    const result = await session.executeAsync(
      `const [text, done] = arguments; const p = JSON.parse(text); const t0 = performance.now();
       window.__tessaryAutomation.saveIndexedFile(p).then(() => done(performance.now() - t0), (e) => done(String(e)));`,
      [JSON.stringify(payload(f))],
    );
    if (typeof result !== "number") throw new Error(result);
    saves.push(result);
  }
  const scratch = mkdtempSync(join(tmpdir(), "tessary-floor-"));
  writeFileSync(join(scratch, "payload.json"), JSON.stringify(payload(0)));
  const floors = [1, 2, 3].map(() =>
    Number(execFileSync(join(build, "bench", "bench_library_save_floor"), [join(scratch, "payload.json"), join(scratch, "floor.db")])
      .toString().trim().split(" ")[1]));
  rmSync(scratch, { recursive: true, force: true });
  const floorMs = median(floors);
  console.log(`save ${FRAMES_PER_FILE} frames through the SQL bridge: median of ${saves.length} saves ${median(saves).toFixed(0)} ms, ` +
    `ratio ${(median(saves) / floorMs).toFixed(2)}x; first save ${saves[0].toFixed(0)} ms, ratio ${(saves[0] / floorMs).toFixed(2)}x; ` +
    `native floor ${floorMs.toFixed(0)} ms (all saves: ${saves.map((v) => v.toFixed(0)).join(", ")})`);
  await session.close();

  // Start-up with the whole library: exec → the main window painted with its files.
  const starts = [];
  const listed = [];
  let pss = 0;
  for (let round = 0; round < 3; round++) {
    const t0 = Date.now();
    session = await openSession(driver);
    const paintedAt = await session.executeAsync(
      `const [files, done] = arguments;
       const check = () => {
         const s = window.__tessaryAutomation?.app.getState();
         if (s && !s.isLoading && s.files.length === files && document.querySelector(".sidebar__count")) {
           requestAnimationFrame(() => setTimeout(() => done(performance.timeOrigin + performance.now())));
         } else setTimeout(check, 5);
       };
       check();`,
      [FILES],
    );
    starts.push(paintedAt - t0);
    // Memory is measured once every frame has been read into the page, not before.
    const listedAt = await session.executeAsync(
      `const [frames, done] = arguments;
       const check = () => window.__tessaryAutomation.app.getState().results.length === frames ? done(Date.now()) : setTimeout(check, 20);
       check();`,
      [FILES * FRAMES_PER_FILE],
    );
    listed.push(listedAt - t0);
    await new Promise((r) => setTimeout(r, 2500));
    pss = appPss();
    if (round < 2) await session.close();
  }
  const bare = [];
  for (let round = 0; round < 3; round++) bare.push(await measure("bare"));
  const bareLoad = median(bare.map((b) => b.loadedMs));
  const barePss = median(bare.map((b) => b.pssMiB));
  console.log(`start-up with ${FILES * FRAMES_PER_FILE} frames: exec → main window painted ${median(starts).toFixed(0)} ms; bare shell page load ${bareLoad.toFixed(0)} ms; ratio ${(median(starts) / bareLoad).toFixed(2)}x`);
  console.log(`  every frame read into the page ${median(listed).toFixed(0)} ms after exec`);
  console.log(`total PSS with the library open: ${pss.toFixed(0)} MiB; bare shell ${barePss.toFixed(0)} MiB; ratio ${(pss / barePss).toFixed(2)}x`);

  // Keystrokes: setQuery (list + score) → results painted, against a plain substring loop.
  const figures = await session.executeAsync(
    `const done = arguments[0];
     const { app, listActiveFrames } = window.__tessaryAutomation;
     const painted = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(null); }));
     const queries = ["c","ch","che","chec","check","checko","checkou","checkout","checkout ","checkout p","checkout pa","checkout pay",
                      "s","se","set","sett","setti","settin","setting","settings","","r","re","rep","repo","repor","report","x","xy"];
     (async () => {
       const keys = [];
       for (let round = 0; round < 2; round++) for (const q of queries) {
         // From the key to its results on screen; the search's record, written after the paint,
         // finishes before the next key as it would between a designer's keystrokes.
         const before = app.getState().results;
         const t0 = performance.now();
         const shown = new Promise((r) => { const stop = app.subscribe((s) => { if (s.results !== before) { stop(); r(); } }); });
         const typed = app.getState().setQuery(q);
         await shown; await painted(); keys.push(performance.now() - t0);
         await typed;
       }
       const steps = {};
       for (const entry of performance.getEntriesByType("measure")) {
         if (entry.name.startsWith("tessary:")) (steps[entry.name] ??= []).push(entry.duration);
       }
       const frames = await listActiveFrames();
       const texts = frames.map((f) => [f.name, f.pageName, f.fileName, f.searchText ?? "", (f.tags ?? []).join(" ")].join(" ").toLowerCase());
       const floor = [];
       for (let round = 0; round < 2; round++) for (const q of queries) {
         const t0 = performance.now(); let n = 0; for (const t of texts) if (t.includes(q.trim())) n++; floor.push(performance.now() - t0);
       }
       done({ keys, floor, frames: frames.length, steps });
     })().catch((e) => done({ error: String(e) }));`,
  );
  if (figures.error) throw new Error(figures.error);
  console.log(`keystroke → results painted over ${figures.frames} frames: p50 ${percentile(figures.keys, 50).toFixed(0)} ms, p95 ${percentile(figures.keys, 95).toFixed(0)} ms; plain substring loop p50 ${percentile(figures.floor, 50).toFixed(0)} ms, p95 ${percentile(figures.floor, 95).toFixed(0)} ms; ratio (p95) ${(percentile(figures.keys, 95) / percentile(figures.floor, 95)).toFixed(2)}x`);
  for (const [name, values] of Object.entries(figures.steps)) {
    console.log(`  ${name}: p50 ${percentile(values, 50).toFixed(0)} ms, p95 ${percentile(values, 95).toFixed(0)} ms (n=${values.length})`);
  }
  await session.close();
} finally {
  await driver.stop();
  removeTempHome(home);
}
