// A small W3C WebDriver client for WebKitWebDriver driving the real tessary binary.
import { execFileSync, spawn } from "node:child_process";
import { connect, createServer } from "node:net";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

export const repoRoot = resolve(new URL("../../..", import.meta.url).pathname);
export const binary = process.env.TESSARY_BINARY ?? join(repoRoot, "build", "tessary");

export function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on("error", fail);
  });
}

export function tempHome() {
  return mkdtempSync(join(tmpdir(), "tessary-home-"));
}

/**
 * Removes a temporary home. The app's web processes may still write to it for a moment after
 * the driver has stopped, so a folder that fills again while it is removed is tried again.
 */
export function removeTempHome(home) {
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitFor(check, { timeout = 15000, interval = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeout;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(interval);
  }
  throw new Error(`Timed out waiting for ${what}: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
}

/** Where an app started with this home tells the designer's tools how to reach it. */
export function runtimeDir(home) {
  return join(home, "run");
}

/** The running app's runtime.json ({secret, loginPort, bridgePort}), once it has written it. */
export async function appRuntime(home) {
  const file = join(runtimeDir(home), "tessary", "runtime.json");
  return waitFor(() => JSON.parse(readFileSync(file, "utf8")), { what: "the app's runtime.json" });
}

/** Headers of a request the designer's own tool makes with the app's launch secret. */
export async function withLaunchSecret(home, headers = {}) {
  const { secret } = await appRuntime(home);
  return { ...headers, Authorization: `Bearer ${secret}` };
}

/**
 * Starts WebKitWebDriver; the app it launches inherits `env`, and keeps its runtime.json in
 * the home it is given rather than the machine's own runtime folder.
 */
export async function startDriver(env) {
  const port = await freePort();
  const own = env.HOME && !("XDG_RUNTIME_DIR" in env) ? { XDG_RUNTIME_DIR: runtimeDir(env.HOME) } : {};
  const child = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...own, ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const base = `http://127.0.0.1:${port}`;
  await waitFor(async () => (await fetch(`${base}/status`)).ok, { what: "WebKitWebDriver" });
  return {
    base,
    pid: child.pid,
    output: () => output,
    stop: async () => {
      child.kill("SIGTERM");
      await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
    },
  };
}

async function call(base, method, path, body) {
  const response = await fetch(`${base}${path}`, {
    method,
    headers: body ? { "Content-Type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value ?? json)}`);
  return json.value;
}

/** Whether something accepts connections on 127.0.0.1:<port>. */
function listening(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

/**
 * Opens a session: WebKitWebDriver starts the app (the build's binary unless `app` names
 * another) with the test-only automation flag.
 */
export async function openSession(driver, { args = [], app = binary } = {}) {
  const value = await call(driver.base, "POST", "/session", {
    capabilities: {
      alwaysMatch: {
        browserName: "Tessary",
        "webkitgtk:browserOptions": { binary: app, args: ["--automation", ...args] },
      },
    },
  });
  const id = value.sessionId;
  const base = `${driver.base}/session/${id}`;
  const session = {
    id,
    get: (path) => call(base, "GET", path),
    post: (path, body = {}) => call(base, "POST", path, body),
    // The app is gone once its loopback services stop answering, so the next one can bind them.
    close: async () => {
      await call(driver.base, "DELETE", `/session/${id}`);
      await waitFor(async () => !(await listening(8787)) && !(await listening(43117)), {
        what: "the closed app's loopback services to go",
      }).catch(() => {});
    },
    url: () => call(base, "GET", "/url"),
    rect: () => call(base, "GET", "/window/rect"),
    setRect: (rect) => call(base, "POST", "/window/rect", rect),
    /** Runs an async function body in the page; `done(value)` is the last argument. */
    executeAsync: (script, args = []) => call(base, "POST", "/execute/async", { script, args }),
    execute: (script, args = []) => call(base, "POST", "/execute/sync", { script, args }),
  };
  await session.post("/timeouts", { script: 600000 });
  await waitFor(async () => (await session.execute("return document.readyState")) === "complete", {
    what: "the interface page",
  });
  return session;
}

/** Calls a native command from inside the page and reports what the page saw: a failure's kind and text. */
export async function invokeInPage(session, command, args) {
  const seen = await session.executeAsync(
    `const [command, args, done] = arguments;
     window.webkit.messageHandlers.tessary.postMessage(JSON.stringify({ command, args }))
       .then((text) => done({ ok: true, value: JSON.parse(text) }),
             (error) => done({ ok: false, isError: error instanceof Error, message: error.message }));`,
    [command, args],
  );
  if (seen.ok) return seen;
  const { kind, message } = JSON.parse(seen.message);
  return { ok: false, isError: seen.isError, kind, message };
}

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** XPath literal for any text (handles both quote kinds). */
export function xpathText(text) {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat('${text.split("'").join(`', "'", '`)}')`;
}

/** Page helpers over a session: find by XPath, click by visible text, type, screenshots. */
let shot = 0;  // screenshots are numbered across sessions, in the order they were taken

export function pageOf(session, { artifacts } = {}) {
  const find = async (xpath, timeout = 20000) =>
    waitFor(
      async () => {
        const found = await session.post("/elements", { using: "xpath", value: xpath });
        for (const element of found) {
          const id = element[ELEMENT];
          if (await session.get(`/element/${id}/displayed`)) return id;
        }
        return false;
      },
      { timeout, what: xpath },
    );
  return {
    find,
    /** A button (or link) whose visible text or accessible name is `text`. */
    async click(text, { timeout } = {}) {
      const t = xpathText(text);
      const id = await find(
        `//*[(self::button or self::a or @role='button' or @role='tab') and (normalize-space(.)=${t} or @aria-label=${t} or @title=${t})]`,
        timeout,
      );
      await waitFor(async () => await session.get(`/element/${id}/enabled`), { what: `${text} to be enabled`, timeout: timeout ?? 60000 });
      await session.post(`/element/${id}/click`);
    },
    async clickXPath(xpath) {
      const id = await find(xpath);
      await session.post(`/element/${id}/click`);
    },
    /** Types into the field with this accessible name (replacing what it holds). */
    async type(label, text) {
      const id = await find(`//*[(self::input or self::textarea) and @aria-label=${xpathText(label)}]`);
      await session.post(`/element/${id}/clear`);
      await session.post(`/element/${id}/value`, { text });
    },
    async waitForText(text, timeout = 60000) {
      try {
        return await find(`//*[contains(normalize-space(.), ${xpathText(text)})]`, timeout);
      } catch (error) {
        await this.screenshot("timed-out").catch(() => {});
        const seen = await this.bodyText().catch(() => "");
        throw new Error(`${error.message}\nThe page shows:\n${seen}`);
      }
    },
    async bodyText() {
      return session.execute("return document.body.innerText");
    },
    async screenshot(name) {
      if (!artifacts) return;
      const { mkdirSync, writeFileSync } = await import("node:fs");
      mkdirSync(artifacts, { recursive: true });
      const png = await session.get("/screenshot");
      shot += 1;
      writeFileSync(join(artifacts, `${String(shot).padStart(2, "0")}-${name}.png`), Buffer.from(png, "base64"));
    },
  };
}

/**
 * Waits until the app's library index is built (a search for text waits for it), and a moment
 * more for the memory the build let go to be handed back. Needs the automation hooks.
 */
export async function indexBuilt(session) {
  await session.executeAsync(
    `const done = arguments[0];
     window.__tessaryAutomation.searchLibrary({ query: "index built?", fileId: null, pageName: null, offset: 0, limit: 1 })
       .then(() => setTimeout(done, 1500), (e) => done(String(e)));`,
  );
}

/** The newest `app` process WebKitWebDriver `driver` started, whatever other copies run beside it. */
export function appStartedBy(driver, app = binary) {
  return Number(execFileSync("pgrep", ["-n", "-P", String(driver.pid), "-f", app]).toString().trim());
}

/** A process and every process below it, by their parent ids in /proc. */
export function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}
