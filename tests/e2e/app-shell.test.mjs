// The real tessary binary under Xvfb, driven through WebKitWebDriver.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:net";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import {
  binary,
  descendants,
  invokeInPage,
  openSession,
  removeTempHome,
  startDriver,
  tempHome,
  waitFor,
} from "./support/webdriver.mjs";

const home = tempHome();
const support = join(home, "Library", "Application Support", "Tessary");
const stateFile = join(support, "window-state.json");
let driver;

before(async () => {
  driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
});

after(async () => {
  await driver?.stop();
  removeTempHome(home);
});

// A status and text from the library's save address.
// A saved payload's answer and a library failure are JSON; the shell's own refusals are text.
const saveAnswer = ([status, text]) => [status, status === 200 || status === 202 || status === 422 ? JSON.parse(text) : text];

test("the page loads from the app scheme and reaches the native commands and library", async () => {
  const session = await openSession(driver);
  try {
    assert.equal(await session.url(), "tessary://app/index.html");
    assert.equal(await session.execute("return document.title"), "Tessary");
    assert.equal(await session.execute("return typeof window.__TESSARY_SHELL__"), "object");

    assert.deepEqual(await invokeInPage(session, "library_files", { workspaceId: "workspace-e2e" }), { ok: true, value: [] });
    assert.deepEqual(await invokeInPage(session, "figma_get_everything", {}), {
      ok: false,
      isError: true,
      kind: "badInput",
      message: "command figma_get_everything not found",
    });
    assert.deepEqual(await invokeInPage(session, "library_files", { workspaceId: 7 }), {
      ok: false,
      isError: true,
      kind: "badInput",
      message: "invalid args `workspaceId` for command `library_files`: invalid type: expected a string",
    });
    assert.deepEqual(await invokeInPage(session, "library_take_bridge_saves", {}), { ok: true, value: [] });

    // The library opened its database at start, and brought it to its schema.
    const database = join(home, ".config", "app.tessary.desktop", "tessary-desktop.db");
    await waitFor(() => existsSync(database), { what: "the library database" });
    const tables = execFileSync("sqlite3", [database, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"])
      .toString()
      .trim()
      .split("\n")
      .filter((name) => !name.startsWith("_"));
    assert.deepEqual(tables, ["figma_files", "figma_frames", "figma_pages", "frame_vectors", "library_state", "search_events", "sync_jobs", "workspaces"]);

    // Payloads go to the library as POST bodies to the app scheme: a payload is saved, other
    // methods, foreign workspaces and payloads the library cannot take are refused with its text.
    const saves = await session.executeAsync(`const done = arguments[0];
      const post = async (path, init) => { const r = await fetch(path, init); return [r.status, await r.text()]; };
      const payload = JSON.stringify({ file: { key: "K", name: "Shop" }, pages: [] });
      (async () => done([
        await post("/__library/save/workspace-e2e", { method: "POST", body: payload }),
        await post("/__library/save/workspace-e2e", { method: "GET" }),
        await post("/__library/save/not a workspace", { method: "POST", body: payload }),
        await post("/__library/save/workspace-e2e", { method: "POST", body: "not json" }),
        await post("/__library/save/workspace-e2e", { method: "POST", body: JSON.stringify({ pages: [] }) }),
      ]))().catch((e) => done(String(e)));`);
    const firstWords = (answer) => (typeof answer === "string" ? answer.split(":")[0] : answer.kind ? [answer.kind, answer.message.split(":")[0]] : answer);
    assert.deepEqual(saves.map(saveAnswer).map(([status, answer]) => [status, firstWords(answer)]), [
      [200, { fileId: "file-workspace-e2e-K" }],
      [405, "The library takes payloads by POST"],
      [400, "A save names the workspace to save into"],
      [422, ["badInput", "Invalid JSON"]],
      [422, ["badInput", "Invalid payload"]],
    ]);

    // A big payload comes in parts, in any order: the part that completes it answers for it,
    // the others are acknowledged, and parts that do not fit are refused.
    const parts = await session.executeAsync(`const done = arguments[0];
      const text = JSON.stringify({ file: { key: "PARTS", name: "café 😀" }, pages: [] });
      const cuts = [0, 20, 40, text.length];
      const post = async (url, body) => { const r = await fetch(url, { method: "POST", body }); return [r.status, await r.text()]; };
      const path = "/__library/save/workspace-e2e";
      const send = (id, i) => post(path + "?message=" + id + "&part=" + i + "&of=3", text.slice(cuts[i], cuts[i + 1]));
      (async () => done([
        await send("m1", 2), await send("m1", 0), await send("m1", 1),
        await send("m2", 0), await send("m2", 0),
        await post(path + "?message=m3&part=5&of=3", "x"),
        await post(path + "?part=0", "x"),
      ]))().catch((e) => done(String(e)));`);
    assert.deepEqual(parts.map(saveAnswer), [
      [202, null],
      [202, null],
      [200, { fileId: "file-workspace-e2e-PARTS" }],
      [202, null],
      [400, "The payload parts do not fit together"],
      [400, "A payload part is out of range"],
      [400, "A payload part names message=, part= and of= together"],
    ]);
    assert.equal(execFileSync("sqlite3", [database, "SELECT name FROM figma_files WHERE figma_file_key = 'PARTS'"]).toString().trim(),
      "café 😀");

    // A save too big for one part goes through the page's store in parts, and the search reads it.
    const bigSave = await session.executeAsync(`const done = arguments[0];
      const text = "Prix du café — 25 € 😀 ".repeat(60);
      const frames = Array.from({ length: 3500 }, (_, i) => ({ id: "1:" + i, name: "Frame " + i, type: "FRAME",
        x: i, y: 0, width: 375, height: 812, sortOrder: i, textContent: text + i, tags: [] }));
      const payload = { file: { key: "BIG", name: "Parts" }, pages: [{ id: "0:1", name: "Page", sortOrder: 0, frames }] };
      const { saveIndexedFile, searchLibrary } = window.__tessaryAutomation;
      (async () => {
        await saveIndexedFile(payload);
        const found = await searchLibrary({ query: "prix du café", fileId: null, pageName: null, offset: 0, limit: 60 });
        done([JSON.stringify(payload).length, found.total, found.rows.length, found.rows.every((f) => f.searchText === text + f.name.slice(6))]);
      })().catch((e) => done(String(e)));`);
    assert.ok(Array.isArray(bigSave), String(bigSave));
    assert.ok(bigSave[0] > 2_000_000, `the payload is ${bigSave[0]} characters`);
    assert.deepEqual(bigSave.slice(1), [3500, 60, true]);

    // Half of a broken character in a file's texts is saved as U+FFFD; the rest of the save holds.
    const broken = await session.executeAsync(`const done = arguments[0];
      const frame = { id: "1:1", name: "Broken \\ud83d", type: "FRAME", x: 0, y: 0, width: 375, height: 812, sortOrder: 0,
        textContent: "Price \\ude00 25 € 😀", tags: ["mobile\\ud83d"] };
      const payload = { file: { key: "BROKEN", name: "Broken" }, pages: [{ id: "0:1", name: "Page", sortOrder: 0, frames: [frame] }] };
      const { saveIndexedFile, searchLibrary } = window.__tessaryAutomation;
      (async () => {
        await saveIndexedFile(payload);
        const found = await searchLibrary({ query: "broken", fileId: null, pageName: null, offset: 0, limit: 60 });
        done(found.rows.map((f) => [f.name, f.searchText, f.tags]));
      })().catch((e) => done(String(e)));`);
    assert.deepEqual(broken, [["Broken \ufffd", "Price \ufffd 25 € 😀", ["mobile\ufffd"]]]);

    // The window never leaves the application's page: asked to go elsewhere (as a dropped
    // link or file asks), it stays, and its page keeps the native commands.
    await session.execute("location.href = 'https://www.figma.com/design/K1/Checkout'; return true");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(await session.url(), "tessary://app/index.html");
    assert.deepEqual(await invokeInPage(session, "library_take_bridge_saves", {}), { ok: true, value: [] });

    // A resize writes the window state in physical pixels.
    rmSync(stateFile, { force: true });
    await session.setRect({ width: 1300, height: 900 });
    const saved = await waitFor(() => {
      const state = existsSync(stateFile) && JSON.parse(readFileSync(stateFile, "utf8"));
      return state && state.width === 1300 && state.height === 900 ? state : false;
    }, { what: "window-state.json after a resize" });
    assert.deepEqual(Object.keys(saved), ["height", "width", "x", "y"]);
  } finally {
    rmSync(stateFile, { force: true });
    await session.close();
  }
  // Closing the window writes the state once more.
  await waitFor(() => existsSync(stateFile), { what: "window-state.json after closing" });
});

test("a restart applies the saved size with its lower bounds, at the saved position", async () => {
  mkdirSync(support, { recursive: true });
  writeFileSync(stateFile, JSON.stringify({ width: 500, height: 400 }));
  const session = await openSession(driver);
  try {
    const rect = await waitFor(async () => {
      const r = await session.rect();
      return r.width === 640 && r.height === 560 ? r : false;
    }, { what: "the restored 640 × 560 window" });
    assert.equal(rect.x, 0);
    assert.equal(rect.y, 0);
  } finally {
    await session.close();
  }
});

test("with 127.0.0.1:8787 already taken the window still opens and the bind line is printed", async () => {
  // The previous app may still be on its way out: wait until the port is free, then hold it.
  const blocker = await waitFor(
    () =>
      new Promise((resolve) => {
        const server = createServer();
        server.once("error", () => resolve(false));
        server.listen(8787, "127.0.0.1", () => resolve(server));
      }),
    { what: "127.0.0.1:8787 to be free" },
  );
  try {
    const session = await openSession(driver);
    try {
      assert.deepEqual(await invokeInPage(session, "library_take_bridge_saves", {}), { ok: true, value: [] });
      await waitFor(() => driver.output().includes("Tessary auth server could not bind to 127.0.0.1:8787\n"), {
        what: "the bind failure line",
      });
      // The bridge service, on its own port, is unaffected.
      const health = await fetch("http://127.0.0.1:43117/health").then((r) => r.json());
      assert.deepEqual(health, { ok: true, service: "tessary-desktop-bridge" });
    } finally {
      await session.close();
    }
  } finally {
    blocker.close();
  }
});

/** Starts the binary on its own: the process, and its exit code and output once it ends. */
function launch(env) {
  const child = spawn(binary, [], { env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), ...env } });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const ended = new Promise((resolve) => child.on("exit", (code) => resolve({ code, output })));
  return { child, ended };
}

test("a second launch shows the running window and leaves, and the first keeps serving", async () => {
  const session = await openSession(driver);
  try {
    await waitFor(() => fetch("http://127.0.0.1:43117/health").then((r) => r.ok, () => false), { what: "the bridge" });
    const { child, ended } = launch({});
    const second = await Promise.race([ended, new Promise((resolve) => setTimeout(() => resolve({ code: "still running" }), 20000))]);
    child.kill("SIGKILL");
    assert.equal(second.code, 0, second.output);
    assert.doesNotMatch(second.output, /could not bind/);
    await waitFor(() => driver.output().includes("Tessary: another launch asked for the window\n"), {
      what: "the running app to hear of the second launch",
    });
    assert.equal(await session.execute("return document.title"), "Tessary");
    const health = await fetch("http://127.0.0.1:43117/health").then((r) => r.json());
    assert.deepEqual(health, { ok: true, service: "tessary-desktop-bridge" });
  } finally {
    await session.close();
  }
});

test("without a session bus a launch runs on its own", async () => {
  const { child, ended } = launch({ DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" });
  try {
    await waitFor(() => fetch("http://127.0.0.1:43117/health").then((r) => r.ok, () => false), {
      what: "the lone app's bridge",
      timeout: 30000,
    });
  } finally {
    child.kill("SIGKILL");
    await ended;
    await waitFor(() => fetch("http://127.0.0.1:43117/health").then(() => false, () => true), { what: "the lone app gone" });
  }
});

// The web process's environment, as the app handed it on.
function webProcessEnvironment(driver) {
  const web = descendants(driver.pid).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("WebKitWebProcess");
    } catch {
      return false;
    }
  });
  assert.ok(web, "a web process below the driver");
  return Object.fromEntries(
    readFileSync(`/proc/${web}/environ`, "utf8")
      .split("\0")
      .filter(Boolean)
      .map((entry) => [entry.slice(0, entry.indexOf("=")), entry.slice(entry.indexOf("=") + 1)]),
  );
}

test("WebKit paints on the CPU unless TESSARY_GPU_PAINTING=1, and WebKit's own setting is kept", async () => {
  const cases = [
    [{}, "1"],
    [{ TESSARY_GPU_PAINTING: "1" }, undefined],
    [{ TESSARY_GPU_PAINTING: "yes" }, "1"],
    [{ WEBKIT_SKIA_ENABLE_CPU_RENDERING: "0" }, "0"],
  ];
  for (const [env, expected] of cases) {
    const own = await startDriver({
      HOME: home,
      XDG_CONFIG_HOME: join(home, ".config"),
      // Unset, whatever the test's own environment holds (node leaves undefined out).
      TESSARY_GPU_PAINTING: undefined,
      WEBKIT_SKIA_ENABLE_CPU_RENDERING: undefined,
      ...env,
    });
    try {
      const session = await openSession(own);
      try {
        const environment = webProcessEnvironment(own);
        assert.equal(environment.WEBKIT_SKIA_ENABLE_CPU_RENDERING || undefined, expected, JSON.stringify(env));
      } finally {
        await session.close();
      }
    } finally {
      await own.stop();
    }
  }
});
