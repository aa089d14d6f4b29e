// The real tessary binary under Xvfb, driven through WebKitWebDriver.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createServer } from "node:net";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { invokeInPage, openSession, removeTempHome, startDriver, tempHome, waitFor } from "./support/webdriver.mjs";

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

test("the page loads from the app scheme and reaches the native commands", async () => {
  const session = await openSession(driver);
  try {
    assert.equal(await session.url(), "tessary://app/index.html");
    assert.equal(await session.execute("return document.title"), "Tessary");
    assert.equal(await session.execute("return typeof window.__TESSARY_SHELL__"), "object");

    assert.deepEqual(await invokeInPage(session, "greet", { name: "Ada" }), {
      ok: true,
      value: "Hello, Ada! You've been greeted from Tessary.",
    });
    assert.deepEqual(await invokeInPage(session, "figma_get_everything", {}), {
      ok: false,
      isError: true,
      message: "command figma_get_everything not found",
    });
    assert.deepEqual(await invokeInPage(session, "greet", { name: 7 }), {
      ok: false,
      isError: true,
      message: "invalid args `name` for command `greet`: invalid type: expected a string",
    });
    assert.deepEqual(await invokeInPage(session, "tessary_take_bridge_payloads", {}), { ok: true, value: [] });

    // The page loaded the library database at start: the migration ran.
    const database = join(home, ".config", "app.tessary.desktop", "tessary-desktop.db");
    await waitFor(() => existsSync(database), { what: "the library database" });
    const tables = execFileSync("sqlite3", [database, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"])
      .toString()
      .trim()
      .split("\n")
      .filter((name) => !name.startsWith("_"));
    assert.deepEqual(tables, ["figma_files", "figma_frames", "figma_pages", "search_events", "sync_jobs", "workspaces"]);

    // Big SQL messages go as a POST body to the app scheme: a batch runs, other methods and
    // bad messages are refused with the shell's text.
    const sqlRequests = await session.executeAsync(`const done = arguments[0];
      const post = async (init) => { const r = await fetch("/__sql", init); return [r.status, await r.text()]; };
      (async () => done([
        await post({ method: "POST", body: JSON.stringify({ op: "batch", db: "sqlite:tessary-desktop.db",
          queries: ["DELETE FROM search_events WHERE id = $1"], statements: [{ query: 0, values: ["none"] }] }) }),
        await post({ method: "GET" }),
        await post({ method: "POST", body: "not json" }),
        await post({ method: "POST", body: JSON.stringify({ op: "select", db: "sqlite:tessary-desktop.db", query: "SELEC 1" }) }),
      ]))().catch((e) => done(String(e)));`);
    assert.equal(sqlRequests[0][0], 200);
    assert.deepEqual(JSON.parse(sqlRequests[0][1]).map((result) => result.rowsAffected), [0]);
    assert.deepEqual(sqlRequests.slice(1), [
      [405, "The SQL bridge takes POST requests"],
      [422, "The SQL bridge expects a JSON object"],
      [422, 'near "SELEC": syntax error'],
    ]);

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
      return r.width === 960 && r.height === 680 ? r : false;
    }, { what: "the restored 960 × 680 window" });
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
      assert.deepEqual(await invokeInPage(session, "greet", { name: "still here" }), {
        ok: true,
        value: "Hello, still here! You've been greeted from Tessary.",
      });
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
