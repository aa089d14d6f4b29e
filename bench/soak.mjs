// A long run of the real app doing a designer's work over and over: imports, partial re-imports
// (what a page sync saves), plugin posts through the bridge, searches and deletes, each result
// checked: every frame saved is found by its version. Prints the app's RSS (the median of the
// minute's readings), open files and threads every minute, with the web process's RSS beside them,
// and fails when either process's RSS grows more than 5% after the first five minutes or files or
// threads keep growing.
// Run under Xvfb with a D-Bus session:
//   node bench/soak.mjs [build folder]      SOAK_MINUTES (default 30)
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { appStartedBy, openSession, removeTempHome, startDriver, tempHome, withLaunchSecret } from "../tests/e2e/support/webdriver.mjs";
import { median } from "./stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const app = join(build, "tessary");
const minutes = Number(process.env.SOAK_MINUTES ?? 30);
const USER = { id: "1021", name: "Soak", email: "soak@example.com" };
const WORDS = ["checkout", "pricing", "modal", "onboarding", "settings", "profile", "cart", "receipt", "search", "billing"];

let seed = 7;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];

function payload(key, pageCount, framesPerPage, version, partial = false) {
  const pages = Array.from({ length: pageCount }, (_, p) => ({
    id: `0:${p + 1}`,
    name: `${pick(WORDS)} page ${p + 1}`,
    sortOrder: p,
    frames: Array.from({ length: framesPerPage }, (_, f) => {
      const words = Array.from({ length: 12 }, () => pick(WORDS)).join(" ");
      return {
        id: `${p + 1}:${f + 1}`,
        name: `${pick(WORDS)} ${f + 1}`,
        type: "FRAME",
        figmaUrl: `https://www.figma.com/file/${key}?node-id=${p + 1}-${f + 1}`,
        textContent: `${words} version ${version}`,
        tags: ["frame"],
        hash: `${version}-${p}-${f}`,
      };
    }),
  }));
  return { source: "figma-plugin", syncId: `soak-${version}`, partial, file: { key, name: `Soak ${key}`, url: `https://www.figma.com/file/${key}` }, pages };
}

const status = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+)`, "m"))[1]);
const openFiles = (pid) => readdirSync(`/proc/${pid}/fd`).length;

const home = tempHome();
const driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
let session = await openSession(driver, { app });
let failed = false;
let reader;
const recent = []; // the last operations, named in a failure
try {
  await session.execute(
    `localStorage.setItem("tessary-figma-account", JSON.stringify({ id: arguments[0].id, handle: "Soak", email: arguments[0].email }));
     localStorage.setItem("tessary-current-user", JSON.stringify({ ...arguments[0], avatarUrl: null, authProvider: "figma", createdAt: "2025-01-01T00:00:00.000Z" }));`,
    [USER],
  );
  await session.close();
  session = await openSession(driver, { app });
  const pid = appStartedBy(driver, app);
  // The web process that shows the interface: the app's WebKitWebProcess child (0 if none is found).
  let web = 0;
  const webRss = () => {
    try {
      return status(web, "VmRSS");
    } catch {
      try {
        web = Number(execFileSync("pgrep", ["-n", "-P", String(pid), "WebKitWebProces"]).toString().trim());
        return status(web, "VmRSS");
      } catch {
        return 0;
      }
    }
  };
  // Both processes' RSS swings by several percent within seconds as the page's heap is collected,
  // so each minute is summed up by the median of a reading every 5 s.
  let readings = [];
  reader = setInterval(() => {
    try {
      readings.push({ rss: status(pid, "VmRSS"), web: webRss() });
    } catch {
      // The app has gone; the loop's next operation says why.
    }
  }, 5_000);
  const inPage = (script, args = []) =>
    session.executeAsync(
      `const done = arguments[arguments.length - 1];
       const app = window.__tessaryAutomation.app;
       (async () => { ${script} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`,
      args,
    );
  const check = (answer, what) => {
    if (!answer.ok) throw new Error(`${what}: ${answer.e}`);
    return answer.v;
  };

  const samples = [];
  const started = Date.now();
  let operations = 0;
  let version = 0;
  let nextSample = started;
  while (Date.now() - started < minutes * 60_000) {
    const key = `file-${Math.floor(random() * 8)}`;
    const kind = pick(["import", "import", "partial", "plugin", "search", "search", "search", "delete-page", "delete-file"]);
    version += 1;
    recent.push(`${kind} ${key}`);
    if (recent.length > 5) recent.shift();
    // Every frame saved carries "version N"; frames of versions N0…N9 match it too.
    const foundOfVersion = async (what) =>
      check(await inPage("await app.getState().setQuery(arguments[0]); return app.getState().results.total;", [`version ${version}`]), what);
    if (kind === "import" || kind === "partial") {
      const made = kind === "import" ? payload(key, 3, 60, version) : payload(key, 1, 60, version, true);
      const fileId = check(await inPage("return app.getState().importApiPayload(arguments[0], { openFile: false });", [made]), kind);
      const found = await foundOfVersion("search after import");
      const saved = made.pages.length * 60;
      if (!fileId || found < saved) throw new Error(`${kind} of ${key}: ${found} of ${saved} frames found for the version just saved`);
    } else if (kind === "plugin") {
      const response = await fetch("http://127.0.0.1:43117/api/bridge/import", {
        method: "POST",
        headers: await withLaunchSecret(home, { "Content-Type": "application/json" }),
        body: JSON.stringify(payload(`plugin-${key}`, 2, 80, version)),
      });
      if (!response.ok) throw new Error(`plugin post: ${response.status} ${await response.text()}`);
      // The bridge answers once the save is in the library.
      const found = await foundOfVersion("search after plugin post");
      if (found < 160) throw new Error(`plugin post of ${key}: ${found} of 160 frames found for the version just saved`);
    } else if (kind === "search") {
      const total = check(await inPage("await app.getState().setQuery(arguments[0]); return app.getState().results.total;", [pick(WORDS)]), "search");
      if (typeof total !== "number") throw new Error("search gave no total");
    } else {
      const gone = check(
        await inPage(
          `// A reload that began before the delete may still be on its way; the newest one shows.
           const gone = async (listed, id) => {
             for (let waited = 0; listed(); waited += 100) {
               if (waited >= 5000) {
                 // A fresh read tells a screen left behind from a library that still holds it.
                 await app.getState().initialize();
                 return id + " is still listed 5 s after its delete" + (listed() ? ", and after a fresh read" : "; a fresh read no longer lists it");
               }
               await new Promise((r) => setTimeout(r, 100));
             }
             return true;
           };
           await app.getState().initialize();
           const state = app.getState();
           if (arguments[0] === "delete-file") {
             const file = state.files[0];
             if (!file) return true;
             await state.deleteIndexedFile(file.id);
             return await gone(() => app.getState().files.some((f) => f.id === file.id), file.id);
           }
           const page = state.pages[0];
           if (!page) return true;
           await state.deleteIndexedPage(page.id);
           return await gone(() => app.getState().pages.some((p) => p.id === page.id), page.id);`,
          [kind],
        ),
        kind,
      );
      if (gone !== true) throw new Error(`${kind}: ${gone}`);
    }
    operations += 1;
    if (process.env.SOAK_TRACE) console.log(recent.at(-1));
    if (Date.now() >= nextSample) {
      const minute = Math.round((Date.now() - started) / 60_000);
      const minuteOf = readings.length > 0 ? readings : [{ rss: status(pid, "VmRSS"), web: webRss() }];
      readings = [];
      const of = (field) => minuteOf.map((r) => r[field]);
      samples.push({ minute, rss: median(of("rss")), web: median(of("web")), top: Math.max(...of("rss")), webTop: Math.max(...of("web")), files: openFiles(pid), threads: status(pid, "Threads") });
      const s = samples.at(-1);
      const mib = (kib) => (kib / 1024).toFixed(1);
      const range = (field) => `${mib(Math.min(...of(field)))}–${mib(Math.max(...of(field)))}`;
      console.log(`minute ${s.minute}: RSS ${mib(s.rss)} MiB (${range("rss")}), ${s.files} open files, ${s.threads} threads, web process ${mib(s.web)} MiB (${range("web")}), ${operations} operations`);
      nextSample += 60_000;
    }
  }
  const settled = samples.filter((s) => s.minute >= 5);
  if (settled.length >= 2) {
    const first = settled[0];
    const last = settled.at(-1);
    // Growth over minute 5 of the highest minute after it, by their medians, and of the highest
    // single reading.
    const growth = (field, top) => ({
      minute: (Math.max(...settled.map((s) => s[field])) - first[field]) / first[field],
      reading: (Math.max(...settled.map((s) => s[top])) - first[field]) / first[field],
    });
    const appGrowth = growth("rss", "top");
    const webGrowth = first.web > 0 ? growth("web", "webTop") : { minute: Infinity, reading: Infinity };
    const percent = (g) => (Number.isFinite(g) ? `${(g * 100).toFixed(1)}%` : "not measured (no web process found)");
    const told = (g) => `${percent(g.minute)} (highest reading ${percent(g.reading)})`;
    console.log(
      `after minute 5 (target <= 5%): app RSS growth ${told(appGrowth)}; web process ${told(webGrowth)}; open files ${first.files} -> ${last.files}; threads ${first.threads} -> ${last.threads}; ${operations} operations, every result checked`,
    );
    if (appGrowth.minute > 0.05 || webGrowth.minute > 0.05 || last.files > first.files + 8 || last.threads > first.threads + 8) failed = true;
  }
} catch (error) {
  console.error(`soak failed: ${error.message} (the last operations: ${recent.join(", ")})`);
  failed = true;
} finally {
  clearInterval(reader);
  await session.close().catch(() => {});
  await driver.stop();
  removeTempHome(home);
}
process.exit(failed ? 1 : 0);
