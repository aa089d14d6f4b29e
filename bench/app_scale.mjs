// The real app at scale, driven through WebKitWebDriver (test-only automation flag), with
// libraries of the benchmark corpus (bench/library_corpus.h) saved into each home beforehand:
//   - keystroke → results painted over typing sessions, at 1,000 frames and at the large size,
//     in one run;
//   - exec → main window painted with its first results, against the bare GTK + WebKitGTK
//     shell's page load;
//   - total PSS with the library open, against the same app with an empty library and against
//     the library's searched text;
//   - scrolling the whole library's results to their end, with the longest gap between two
//     frames the page drew.
// Prints figures; judges nothing.
//   dbus-run-session -- xvfb-run -a node bench/app_scale.mjs [build folder]   (BENCH_FRAMES, 100000)
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { descendants, measure, pssKiB } from "./shell_startup.mjs";
import { appStartedBy, indexBuilt, openSession, removeTempHome, startDriver, tempHome } from "../tests/e2e/support/webdriver.mjs";
import { median, percentile } from "./stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const app = join(build, "tessary");
const FRAMES = Number(process.env.BENCH_FRAMES ?? 100_000);
const SMALL = 1000;
const USER = { id: "1021", name: "Bench", email: "bench@example.com" };
const WORKSPACE = `workspace-${USER.id}`;

const ms = (v) => `${v.toFixed(0)} ms`;

// A home whose library holds `frames` frames of the corpus (none for 0); gives the home and the
// corpus folder (typing sessions, bytes of searched text).
function homeWithLibrary(frames) {
  const home = tempHome();
  const folder = join(home, "corpus");
  if (frames > 0) {
    const config = join(home, ".config", "app.tessary.desktop");
    mkdirSync(config, { recursive: true });
    execFileSync(join(build, "bench", "bench_library_corpus"),
      [String(frames), folder, "--into", join(config, "tessary-desktop.db"), WORKSPACE]);
  }
  return { home, folder };
}

// The app with a home's library, signed in as the bench user.
async function appWith(home, env = {}) {
  const driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config"), ...env });
  const first = await openSession(driver, { app });
  await first.execute(
    `localStorage.setItem("tessary-figma-account", JSON.stringify({ id: arguments[0].id, handle: "Bench", email: arguments[0].email }));
     localStorage.setItem("tessary-current-user", JSON.stringify({ ...arguments[0], avatarUrl: null, authProvider: "figma",
       createdAt: "2025-01-01T00:00:00.000Z" }));`,
    [USER],
  );
  await first.close();
  return driver;
}

const appPss = (driver) => pssKiB(descendants(appStartedBy(driver, app))) / 1024;

// When a process was started, in milliseconds since the epoch, from the kernel's own record.
function execEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const startTicks = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[19]);
  const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  const ticks = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
  return Date.now() - uptime * 1000 + (startTicks / ticks) * 1000;
}

// Opens the app and waits for its main window painted with what the library holds (its files,
// or the empty library's welcome) and the first results in the state; gives the time from the
// app's exec, and the session.
async function start(driver) {
  const session = await openSession(driver, { app });
  const pid = appStartedBy(driver, app);
  const t0 = execEpochMs(pid);
  const paintedAt = await session.executeAsync(
    `const done = arguments[0];
     const check = () => {
       const s = window.__tessaryAutomation?.app.getState();
       const shown = document.querySelector(".file-card, .empty-state");
       if (s && !s.isLoading && shown) requestAnimationFrame(() => setTimeout(() => done(performance.timeOrigin + performance.now())));
       else setTimeout(check, 2);
     };
     check();`,
  );
  return { ms: paintedAt - t0, session };
}

// Types every session letter by letter: setQuery → the new results in the state → painted.
async function typeSessions(session, sessions) {
  const figures = await session.executeAsync(
    `const [sessions, done] = arguments;
     const { app } = window.__tessaryAutomation;
     const painted = () => new Promise((r) => requestAnimationFrame(() => { const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(null); }));
     (async () => {
       const keys = [];
       for (const typed of sessions) {
         for (const q of typed) {
           const before = app.getState().results;
           const t0 = performance.now();
           const shown = new Promise((r) => { const stop = app.subscribe((s) => { if (s.results !== before) { stop(); r(); } }); });
           const done = app.getState().setQuery(q);
           await shown; await painted(); keys.push(performance.now() - t0);
           await done;
         }
         await app.getState().setQuery("");
       }
       done({ keys });
     })().catch((e) => done({ error: String(e) }));`,
    [sessions],
  );
  if (figures.error) throw new Error(figures.error);
  return figures.keys;
}

// Opens the search view on every frame and scrolls its results to their end in 40 jumps of the
// scroll bar, waiting at each for the cards on screen; gives the time taken and the longest gap
// between two drawn frames.
async function scrollToEnd(session) {
  const figures = await session.executeAsync(
    `const done = arguments[0];
     const { app } = window.__tessaryAutomation;
     let last = performance.now(), longest = 0, drawing = true;
     const tick = (now) => { longest = Math.max(longest, now - last); last = now; if (drawing) requestAnimationFrame(tick); };
     requestAnimationFrame(tick);
     const settled = () => new Promise((r) => {
       const check = () => document.querySelector(".result-card--waiting") ? setTimeout(check, 10) : requestAnimationFrame(() => r());
       setTimeout(check, 30);
     });
     (async () => {
       await app.getState().setQuery("");
       app.getState().setActiveView("search");
       await settled();
       const t0 = performance.now();
       const steps = 40;
       for (let step = 1; step <= steps; step++) {
         const end = document.documentElement.scrollHeight - innerHeight;
         window.scrollTo(0, (end * step) / steps);
         await settled();
       }
       // Rows that came in on the way may have moved the end: go there until the last row shows.
       const atEnd = () => {
         const grid = document.querySelector(".results-window").getBoundingClientRect();
         const lastRow = Math.max(...[...document.querySelectorAll(".results-row")].map((r) => r.getBoundingClientRect().bottom));
         return Math.abs(lastRow - grid.bottom) < 2 && grid.bottom <= innerHeight;
       };
       for (let again = 0; again < 10 && !atEnd(); again++) {
         window.scrollTo(0, document.documentElement.scrollHeight);
         await settled();
       }
       drawing = false;
       done({ ms: performance.now() - t0, longest, lastCardOnScreen: atEnd(), cards: document.querySelectorAll(".result-card").length });
     })().catch((e) => done({ error: String(e) }));`,
  );
  if (figures.error) throw new Error(figures.error);
  return figures;
}

const homes = [];
const drivers = [];
try {
  console.log(`== the real app with ${FRAMES} frames (machine: ${execFileSync("nproc").toString().trim()} cores)`);
  const empty = homeWithLibrary(0);
  const small = homeWithLibrary(SMALL);
  const large = homeWithLibrary(FRAMES);
  homes.push(empty.home, small.home, large.home);
  const textBytes = Number(readFileSync(join(large.folder, "text-bytes"), "utf8"));
  const sessions = JSON.parse(readFileSync(join(large.folder, "sessions.json"), "utf8"));

  // Start-up and memory, each app in turn, then the bare shell.
  const figures = {};
  for (const [name, { home }] of [["empty", empty], ["large", large]]) {
    console.log(`  starting the app with the ${name} library`);
    const driver = await appWith(home);
    drivers.push(driver);
    const starts = [];
    let pss = 0;
    for (let round = 0; round < 3; round++) {
      const { ms: took, session } = await start(driver);
      starts.push(took);
      await indexBuilt(session);
      pss = Math.max(pss, appPss(driver));
      await session.close();
    }
    figures[name] = { start: median(starts), pss };
    await driver.stop();
    drivers.pop();
  }
  const bare = [];
  for (let round = 0; round < 3; round++) bare.push(await measure("bare"));
  const bareLoad = median(bare.map((b) => b.loadedMs));
  console.log(`start-up: exec → main window painted with its first results ${ms(figures.large.start)}; ` +
    `bare shell page load ${ms(bareLoad)}; ratio ${(figures.large.start / bareLoad).toFixed(2)}x ` +
    `(empty library ${ms(figures.empty.start)})`);
  const grown = figures.large.pss - figures.empty.pss;
  console.log(`total PSS: ${figures.large.pss.toFixed(0)} MiB with the library, ${figures.empty.pss.toFixed(0)} MiB empty; ` +
    `grown ${grown.toFixed(0)} MiB = ${((grown * 1024 * 1024) / textBytes).toFixed(2)}x the searched text ` +
    `(${(textBytes / 1024 / 1024).toFixed(0)} MiB)`);

  // Keystrokes at 1,000 frames and at the large size, the same sessions for both.
  const keys = {};
  for (const [name, { home }] of [["small", small], ["large", large]]) {
    console.log(`  typing into the ${name} library`);
    const driver = await appWith(home);
    drivers.push(driver);
    const { session } = await start(driver);
    await indexBuilt(session);
    keys[name] = await typeSessions(session, sessions);
    if (name === "large") {
      const scrolled = await scrollToEnd(session);
      console.log(`scrolling all ${FRAMES} results to their end: ${ms(scrolled.ms)}, longest gap between frames ` +
        `${ms(scrolled.longest)}; last card on screen: ${scrolled.lastCardOnScreen} (${scrolled.cards} cards in the page)`);
    }
    await session.close();
    await driver.stop();
    drivers.pop();
  }
  const p95 = (v) => percentile(v, 95);
  console.log(`keystroke → results painted (${keys.large.length} keys in ${sessions.length} sessions): ` +
    `${FRAMES} frames p50 ${ms(percentile(keys.large, 50))}, p95 ${ms(p95(keys.large))}; ` +
    `${SMALL} frames p50 ${ms(percentile(keys.small, 50))}, p95 ${ms(p95(keys.small))}; ` +
    `ratio (p95) ${(p95(keys.large) / p95(keys.small)).toFixed(2)}x`);

  // With search by meaning on (a model folder named): the same sessions while the app
  // understands the library in the background and asks for each query's related frames.
  if (process.env.BENCH_MODEL_DIR) {
    console.log("  typing into the large library with search by meaning on");
    const driver = await appWith(large.home, { TESSARY_MODEL_DIR: process.env.BENCH_MODEL_DIR });
    drivers.push(driver);
    const { session } = await start(driver);
    await indexBuilt(session);
    const invoke = (command) => session.executeAsync(
      `const [command, done] = arguments;
       window.webkit.messageHandlers.tessary.postMessage(JSON.stringify({ command, args: {} })).then((t) => done(JSON.parse(t)), (e) => done(String(e)));`,
      [command]);
    let status;
    for (let i = 0; i < 600; i++) {
      status = await invoke("meaning_status");
      if (status.state === "understanding" || status.state === "ready") break;
      await new Promise((r) => setTimeout(r, 100));
    }
    const on = await typeSessions(session, sessions);
    const after = await invoke("meaning_status");
    console.log(`keystroke → exact results painted with search by meaning on: p50 ${ms(percentile(on, 50))}, ` +
      `p95 ${ms(p95(on))}; off (the run above) p95 ${ms(p95(keys.large))}; ratio (p95) ${(p95(on) / p95(keys.large)).toFixed(2)}x ` +
      `(understood ${after.understood} of ${after.frames} meanwhile)`);
    await session.close();
    await driver.stop();
    drivers.pop();
  }
} finally {
  for (const driver of drivers) await driver.stop();
  for (const home of homes) removeTempHome(home);
}
