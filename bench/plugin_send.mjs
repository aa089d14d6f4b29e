// The Figma plugin sending a large document into the real app through its bridge, page by page:
// the app's peak memory while it takes the file, above what the same app holds for that library
// when it opens it from disk, against the largest single page's payload (the floor: one page
// held once). Run under Xvfb with a D-Bus session:
//   node bench/plugin_send.mjs [build folder]    PLUGIN_PAGES / PLUGIN_FRAMES_PER_PAGE change the size
import { execFileSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { FakePlugin } from "../plugin/test/fake-figma-api.mjs";
import { generateFile } from "../tools/fake-figma/catalog.mjs";
import { appRuntime, appStartedBy, indexBuilt, openSession, removeTempHome, startDriver, tempHome, waitFor } from "../tests/e2e/support/webdriver.mjs";

const build = resolve(process.argv[2] ?? "build");
const app = join(build, "tessary");
const pages = Number(process.env.PLUGIN_PAGES ?? 50);
const framesPerPage = Number(process.env.PLUGIN_FRAMES_PER_PAGE ?? 1000);
// Each frame's picture: a kilobyte of bytes that do not compress, as a small rendered PNG.
const picture = Uint8Array.from({ length: 1024 }, (_, i) => (i * 2654435761) >>> 24);

const mib = (bytes) => (bytes / 1048576).toFixed(1);
const status = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"))[1]) * 1024;

const home = tempHome();
const driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
let session;

/** Starts the app on the home's library; gives its process id once the library's index is built. */
async function openApp() {
  session = await openSession(driver, { app });
  await waitFor(() => session.execute("return document.body.innerText.includes('Create your Tessary account')"), { what: "onboarding" });
  await indexBuilt(session);
  return appStartedBy(driver, app);
}

try {
  const pid = await openApp();
  writeFileSync(`/proc/${pid}/clear_refs`, "5"); // the high-water mark starts again from here
  const baseline = status(pid, "VmRSS");

  const file = generateFile({ name: "Plugin Bench", pages, framesPerPage, frameText: "Checkout step with a price and a button" });
  let largest = 0;
  let total = 0;
  const sending = async (url, init) => {
    largest = Math.max(largest, init.body.length);
    total += init.body.length;
    return fetch(url, init);
  };
  // PLUGIN_TRACE=1 prints the app's RSS every 100 ms through the send.
  const trace = [];
  const tracer = process.env.PLUGIN_TRACE ? setInterval(() => trace.push(mib(status(pid, "VmRSS"))), 100) : undefined;
  const started = performance.now();
  // The plugin sends as one the designer paired: with the launch secret the bridge also takes.
  const { secret } = await appRuntime(home);
  const clientStorage = new Map([["tessary-bridge-token", secret]]);
  const plugin = new FakePlugin(file, { command: "send-file", fileKey: "PluginBench01", picture: () => picture, clientStorage });
  const message = await plugin.run(sending);
  const database = join(home, ".config", "app.tessary.desktop", "tessary-desktop.db");
  const frames = () => Number(execFileSync("sqlite3", [database, "SELECT COUNT(*) FROM figma_frames WHERE status = 'active'"]).toString());
  await waitFor(() => frames() === pages * framesPerPage, { what: "every frame saved", timeout: 600000, interval: 500 });
  const seconds = (performance.now() - started) / 1000;
  clearInterval(tracer);
  if (trace.length) console.log(`RSS every 100 ms (MiB): ${trace.join(" ")}`);
  const peak = status(pid, "VmHWM");
  await new Promise((r) => setTimeout(r, 3000));
  const settled = status(pid, "VmRSS");

  await session.close();
  const reopened = await openApp();
  const held = status(reopened, "VmRSS");

  console.log(message);
  console.log(`${pages * framesPerPage} frames in ${pages} requests, ${seconds.toFixed(1)} s; whole file ${mib(total)} MiB, largest page ${mib(largest)} MiB`);
  console.log(`app RSS: empty library ${mib(baseline)} MiB, peak during the send ${mib(peak)} MiB, after it ${mib(settled)} MiB;`);
  console.log(`         the same library opened from disk ${mib(held)} MiB`);
  const above = peak - held;
  console.log(`peak above the library held: ${mib(above)} MiB = ${(above / largest).toFixed(2)}x the largest page (floor 1x, target <= 2x)`);
  console.log(`peak growth over the empty library: ${mib(peak - baseline)} MiB = ${((peak - baseline) / total).toFixed(2)}x the whole file`);
} finally {
  await session?.close().catch(() => {});
  await driver.stop();
  removeTempHome(home);
}
