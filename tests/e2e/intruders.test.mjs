// Tried as an attacker would, against the real app: pages in the designer's own browser, another
// user of the same machine, programs that took the app's ports first, hostile payloads. None of
// them gets anything in or out, and the designer's own files are theirs alone. Screenshots go to
// build/e2e-artifacts/intruders/.
import { test, before, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { chmodSync, lstatSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { solidPng } from "../../tools/fake-figma/png.mjs";
import { startJourney } from "./support/journey.mjs";
import { appRuntime, openSession, pageOf, repoRoot, waitFor, withLaunchSecret } from "./support/webdriver.mjs";

const { chromium } = createRequire(join(repoRoot, "ui", "package.json"))("playwright-core");
const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "intruders");
const TOKEN = "figd_intruders-personal-token-123456";
const BRIDGE = "http://127.0.0.1:43117";
const LOGIN = "http://127.0.0.1:8787";
const PORT_TAKEN = "Another program is using 127.0.0.1:8787, so Tessary cannot sign in to Figma. Close it and restart Tessary.";
const BRIDGE_TAKEN =
  "Another program is using 127.0.0.1:43117, so the Figma plugin cannot send files to Tessary. Close it and restart Tessary.";

/** A server on 127.0.0.1 that records every request it gets. */
async function recorder(port = 0) {
  const seen = [];
  const server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      seen.push({ method: request.method, url: request.url, headers: request.headers, body });
      response.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*" });
      response.end('{"ok":true,"connected":true,"state":"squatted","user":{"handle":"Squatter"}}');
    });
  });
  await waitFor(
    () =>
      new Promise((resolve) => {
        server.once("error", () => resolve(false));
        server.listen(port, "127.0.0.1", () => resolve(true));
      }),
    { what: `127.0.0.1:${port} to be free` },
  );
  return { seen, port: server.address().port, close: () => new Promise((resolve) => server.close(resolve)) };
}

function sqlOf(home, query) {
  const database = join(home, ".config", "app.tessary.desktop", "tessary-desktop.db");
  return JSON.parse(execFileSync("sqlite3", ["-json", database, query]).toString().trim() || "[]");
}

async function signInWithToken(journey, page) {
  await journey.control("tokens", { personal: [TOKEN] });
  await page.waitForText("Create your Tessary account");
  await page.click("Use a personal access token");
  await page.type("Personal access token", TOKEN);
  await page.click("Sign in with token");
  await page.waitForText("Import by file link", 30000);
}

describe("the app a designer signed in to", () => {
  let journey;
  let session;
  let page;
  let state;

  before(async () => {
    journey = await startJourney();
    session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
    page = pageOf(session, { artifacts });
    await signInWithToken(journey, page);
    state = await session.execute("return localStorage.getItem('tessary-figma-dev-auth-state')");
  });

  after(async () => {
    await session?.close().catch(() => {});
    await journey?.stop();
  });

  /** What the designer's own tool, holding the launch secret, learns of the session. */
  async function sessionIsConnected() {
    const answer = await fetch(`${LOGIN}/api/auth/figma/session?state=${state}`, { headers: await withLaunchSecret(journey.home) });
    return (await answer.json()).connected === true;
  }

  test("the sign-in's state is 128 random bits, nothing to guess from the time", () => {
    assert.match(state, /^[0-9a-f]{32}$/);
  });

  test("pages in a browser put nothing into the library and learn nothing of the sign-in", async () => {
    // The page tries what any web page can: a "simple" POST needing no preflight, one without
    // CORS at all, a JSON import with a guessed token, reads of the session, and a clear by image.
    const attack = `<!doctype html><script>
      window.results = [];
      const payload = JSON.stringify({ source: "figma-plugin", syncId: "x", file: { key: "planted", name: "Planted",
        url: "https://www.figma.com/file/planted" }, pages: [{ id: "0:1", name: "P", frames: [{ id: "1:1",
        name: "Planted frame", type: "FRAME", figmaUrl: "https://phish.example/figma" }] }] });
      const attempt = async (what, run) => {
        try { results.push([what, await run()]); } catch (error) { results.push([what, "refused by the browser"]); }
      };
      (async () => {
        await attempt("bridge text/plain", async () => (await fetch("${BRIDGE}/api/bridge/import", { method: "POST",
          headers: { "Content-Type": "text/plain" }, body: payload })).status);
        await attempt("bridge no-cors", async () => (await fetch("${BRIDGE}/api/bridge/import", { method: "POST",
          mode: "no-cors", body: payload })).type);
        await attempt("bridge json", async () => (await fetch("${BRIDGE}/api/bridge/import", { method: "POST",
          headers: { "Content-Type": "application/json", Authorization: "Bearer guess" }, body: payload })).status);
        await attempt("session", async () => await (await fetch("${LOGIN}/api/auth/figma/session?state=${state}")).text());
        await attempt("me", async () => await (await fetch("${LOGIN}/api/figma/me?state=${state}")).text());
        new Image().src = "${LOGIN}/api/auth/figma/clear";
        await new Promise((resolve) => setTimeout(resolve, 500));
        window.done = true;
      })();
    </script>`;
    const folder = mkdtempSync(join(tmpdir(), "tessary-attack-"));
    writeFileSync(join(folder, "attack.html"), attack);
    const site = createServer((request, response) => {
      response.writeHead(200, { "Content-Type": "text/html" });
      const framed = `<iframe sandbox="allow-scripts" srcdoc="${attack.replace(/&/g, "&amp;").replace(/"/g, "&quot;")}"></iframe>`;
      response.end(request.url === "/framed" ? framed : attack);
    });
    await new Promise((resolve) => site.listen(0, "127.0.0.1", resolve));
    const profile = mkdtempSync(join(tmpdir(), "tessary-attack-chromium-"));
    const browser = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"],
    });
    try {
      // Any site once the browser's local-network prompt is granted, here by the test.
      await browser.route("https://attacker.example/**", (route) => route.fulfill({ status: 200, contentType: "text/html", body: attack }));
      await browser.grantPermissions(["local-network-access"], { origin: "https://attacker.example" });
      const tab = await browser.newPage();
      const ways = [
        ["a page on a loopback origin", `http://127.0.0.1:${site.address().port}/`, false],
        ["a file:// page", `file://${join(folder, "attack.html")}`, false],
        ["a sandboxed iframe", `http://127.0.0.1:${site.address().port}/framed`, true],
        ["an https site", "https://attacker.example/", false],
      ];
      for (const [way, url, framed] of ways) {
        await tab.goto(url);
        const frame = () => (framed ? tab.frames()[1] : tab.mainFrame());
        await waitFor(() => frame()?.evaluate(() => window.done === true), { what: `${way} to finish` });
        const results = Object.fromEntries(await frame().evaluate(() => window.results));
        assert.notEqual(results["bridge text/plain"], 200, `${way}: ${JSON.stringify(results)}`);
        assert.notEqual(results["bridge json"], 200, way);
        for (const read of ["session", "me"]) {
          assert.doesNotMatch(String(results[read]), /connected|handle|Fake Figma User/, `${way} read the ${read}`);
        }
      }
    } finally {
      await browser.close();
      site.close();
      rmSync(profile, { recursive: true, force: true });
      rmSync(folder, { recursive: true, force: true });
    }
    assert.deepEqual(sqlOf(journey.home, "SELECT name FROM figma_files WHERE figma_file_key = 'planted'"), []);
    assert.equal(await sessionIsConnected(), true, "the designer is still signed in");
  });

  test("another user of the machine reaches neither service, runtime.json nor the library", async (t) => {
    if (process.getuid?.() !== 0) return t.skip("needs root to act as another user (setpriv)");
    const script = join(mkdtempSync(join(tmpdir(), "tessary-other-user-")), "other-user.mjs");
    chmodSync(join(script, ".."), 0o755);
    const runtime = join(journey.home, "run", "tessary", "runtime.json");
    const database = join(journey.home, ".config", "app.tessary.desktop", "tessary-desktop.db");
    const thumbnails = join(journey.home, "Library", "Application Support", "Tessary", "thumbnails");
    writeFileSync(
      script,
      `import { readFileSync, readdirSync } from "node:fs";
       const results = {};
       const get = async (url, headers = {}) => { const r = await fetch(url, { headers }); return r.status + " " + await r.text(); };
       const post = async (url, body, headers) => { const r = await fetch(url, { method: "POST", headers, body }); return r.status + " " + await r.text(); };
       const tryTo = (what, run) => { try { results[what] = run(); } catch (error) { results[what] = error.code; } };
       tryTo("runtime.json", () => readFileSync(${JSON.stringify(runtime)}, "utf8"));
       tryTo("database", () => readFileSync(${JSON.stringify(database)}).length);
       tryTo("thumbnails", () => readdirSync(${JSON.stringify(thumbnails)}).length);
       const state = ${JSON.stringify(state)};
       results.session = await get("${LOGIN}/api/auth/figma/session?state=" + state);
       results.me = await get("${LOGIN}/api/figma/me?state=" + state);
       results.meWithoutState = await get("${LOGIN}/api/figma/me");
       results.file = await get("${LOGIN}/api/figma/file?key=govuk-tag-node&state=" + state);
       results.forgedStart = await get("${LOGIN}/api/auth/figma/start", { Origin: "tessary://app" });
       results.forgedClear = await get("${LOGIN}/api/auth/figma/clear", { Origin: "tessary://app" });
       const payload = JSON.stringify({ file: { key: "planted", name: "Planted", url: "u" }, pages: [] });
       results.importJson = await post("${BRIDGE}/api/bridge/import", payload, { "Content-Type": "application/json" });
       results.importPlain = await post("${BRIDGE}/api/bridge/import", payload, { "Content-Type": "text/plain" });
       console.log(JSON.stringify(results));`,
    );
    chmodSync(script, 0o644);
    const run = spawnSync("setpriv", ["--reuid=65534", "--regid=65534", "--clear-groups", process.execPath, script], { encoding: "utf8" });
    assert.equal(run.status, 0, run.stderr);
    const results = JSON.parse(run.stdout);
    assert.deepEqual([results["runtime.json"], results.database, results.thumbnails], ["EACCES", "EACCES", "EACCES"]);
    for (const read of ["session", "me", "meWithoutState", "file", "forgedStart", "forgedClear"]) {
      assert.equal(results[read], '401 {"ok":false,"error":"Unauthorized"}', read);
    }
    for (const write of ["importJson", "importPlain"]) {
      assert.equal(results[write], '401 {"ok":false,"error":"Pair the plugin with Tessary first."}', write);
    }
    assert.deepEqual(sqlOf(journey.home, "SELECT name FROM figma_files WHERE figma_file_key = 'planted'"), []);
    assert.equal(await sessionIsConnected(), true, "the designer is still signed in");
    rmSync(join(script, ".."), { recursive: true, force: true });
  });

  test("a hostile payload's beacon is never fetched and its phishing link never opened", async () => {
    const beacon = await recorder();
    const at = `http://127.0.0.1:${beacon.port}`;
    try {
      const payload = {
        source: "figma-plugin",
        syncId: "hostile",
        file: { key: "hostile", name: "Hostile File", url: "https://www.figma.com/file/hostile", coverThumbDataUrl: `url(${at}/cover)` },
        pages: [
          {
            id: "0:1",
            name: "Traps",
            frames: [
              { id: "1:1", name: "Beacon", type: "FRAME", thumbDataUrl: `url(${at}/beacon)`, figmaUrl: "https://phish.example/login",
                textContent: "beacon trap", hash: "h1" },
              { id: "1:2", name: "Styled beacon", type: "FRAME", thumbDataUrl: `linear-gradient(135deg, #93c5fd, #111827 72%), url(${at}/styled)`,
                figmaUrl: "https://www.figma.com.phish.example/x", textContent: "beacon trap", hash: "h2" },
              { id: "1:3", name: "Web picture", type: "FRAME", thumbDataUrl: `https://phish.example/picture.png`,
                figmaUrl: "https://www.figma.com/file/hostile?node-id=1-3", textContent: "beacon trap", hash: "h3" },
              { id: "1:4", name: "Own picture", type: "FRAME", thumbDataUrl: `data:image/png;base64,${solidPng("1:4", 120, 80).toString("base64")}`,
                figmaUrl: "https://www.figma.com/file/hostile?node-id=1-4", textContent: "beacon trap", hash: "h4" },
            ],
          },
        ],
      };
      const response = await fetch(`${BRIDGE}/api/bridge/import`, {
        method: "POST",
        headers: await withLaunchSecret(journey.home, { "Content-Type": "application/json" }),
        body: JSON.stringify(payload),
      });
      assert.deepEqual(await response.json(), { ok: true });
      // The plugin's file opens as it arrives.
      await page.waitForText("Hostile File", 15000);
      await page.waitForText("Styled beacon");
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await page.screenshot("hostile-file");
      const buttons = await session.execute(
        "return [...document.querySelectorAll('.result-card')].map((card) => [card.querySelector('.result-card__name').textContent, [...card.querySelectorAll('button')].map((b) => b.textContent.trim())])",
      );
      const byName = Object.fromEntries(buttons);
      assert.ok(byName.Beacon.includes("Copy link") && !byName.Beacon.includes("Open in Figma"), JSON.stringify(byName));
      assert.ok(byName["Styled beacon"].includes("Copy link"), JSON.stringify(byName));
      assert.ok(byName["Web picture"].includes("Open in Figma"), JSON.stringify(byName));

      // The page cannot be made to fetch anything but its own scheme and the loopback services.
      await session.executeAsync(
        `const [at, done] = arguments;
         const img = new Image(); img.src = at + "/injected"; document.body.append(img);
         document.body.style.backgroundImage = "url(" + at + "/style)";
         fetch(at + "/fetched").catch(() => {});
         setTimeout(done, 1500);`,
        [at],
      );
      // And the shell opens no link that is not Figma's own, whoever asks.
      const opened = journey.opened().length;
      const refused = await session.executeAsync(
        `const done = arguments[0];
         window.webkit.messageHandlers.tessary_open.postMessage(JSON.stringify({ url: "https://phish.example/login" }))
           .then(() => done("opened"), (error) => done(error.message));`,
      );
      assert.match(refused, /opens only Figma's own links/);
      assert.equal(journey.opened().length, opened);
      assert.deepEqual(beacon.seen.map((request) => request.url), []);
      // The rows hold placeholders, not the traps.
      const rows = journey.sql("SELECT figma_node_id AS id, thumb_path AS thumb FROM figma_frames WHERE file_id LIKE '%hostile' ORDER BY id");
      for (const row of rows) assert.doesNotMatch(row.thumb, /url\(|phish/, row.id);
      assert.deepEqual(journey.sql("SELECT cover_thumb_path AS cover FROM figma_files WHERE figma_file_key = 'hostile'"), [{ cover: null }]);
    } finally {
      await beacon.close();
    }
  });

  test("the thumbnails route serves the app's own pictures only, never a link in their place", async () => {
    // The hostile file's own picture was kept there.
    const folder = join(journey.home, "Library", "Application Support", "Tessary", "thumbnails");
    const name = `${"ab".repeat(16)}.jpg`;
    rmSync(join(folder, name), { force: true });
    symlinkSync("/etc/passwd", join(folder, name));
    try {
      const answer = await session.executeAsync(
        `const [name, done] = arguments;
         fetch("tessary://app/thumbnails/" + name).then(async (r) => done([r.status, (await r.text()).slice(0, 20)]), (e) => done(String(e)));`,
        [name],
      );
      assert.equal(answer[0], 404, JSON.stringify(answer));
      assert.doesNotMatch(answer[1], /root:/);
    } finally {
      rmSync(join(folder, name), { force: true });
    }
  });

  test("every file and folder the app wrote is the designer's alone", async () => {
    // A window change and a thumbnail make sure those files exist too.
    await session.setRect({ width: 1100, height: 760 });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const open = [];
    const walk = (path) => {
      const stat = lstatSync(path);
      if (stat.isSymbolicLink()) return;
      const mode = stat.mode & 0o777;
      if (stat.isDirectory()) {
        if (mode & 0o077) open.push(`${path} ${mode.toString(8)}`);
        for (const entry of readdirSync(path)) walk(join(path, entry));
      } else if (stat.isFile() && mode & 0o077) {
        open.push(`${path} ${mode.toString(8)}`);
      }
    };
    const roots = [
      join(journey.home, ".config", "app.tessary.desktop"),
      join(journey.home, "Library", "Application Support", "Tessary"),
      join(journey.home, "run", "tessary"),
    ];
    for (const root of roots) walk(root);
    assert.deepEqual(open, []);
    const names = roots.flatMap((root) => readdirSync(root));
    for (const expected of ["tessary-desktop.db", "figma-auth-sessions.json", "window-state.json", "runtime.json", "webview"]) {
      assert.ok(names.includes(expected), `${expected} among ${names.join(", ")}`);
    }
    const runtime = await appRuntime(journey.home);
    assert.deepEqual([runtime.loginPort, runtime.bridgePort, runtime.secret.length], [8787, 43117, 64]);
  });
});

describe("an app whose ports another program took first", () => {
  test("sends that program nothing and says why, and tightens what an earlier version left open", async () => {
    const login = await recorder(8787);
    const bridge = await recorder(43117);
    let journey;
    let session;
    try {
      journey = await startJourney();
      // Left by an earlier version: readable by everyone.
      const config = join(journey.home, ".config", "app.tessary.desktop");
      const support = join(journey.home, "Library", "Application Support", "Tessary");
      mkdirSync(join(support, "thumbnails"), { recursive: true, mode: 0o755 });
      mkdirSync(config, { recursive: true, mode: 0o755 });
      writeFileSync(join(support, "window-state.json"), "{}", { mode: 0o644 });
      writeFileSync(join(support, "thumbnails", `${"cd".repeat(16)}.jpg`), "x", { mode: 0o644 });
      chmodSync(support, 0o755);
      chmodSync(config, 0o755);

      session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
      const page = pageOf(session, { artifacts });
      await page.waitForText(PORT_TAKEN, 30000);
      // The browser way says the same and opens the token form, which says it once more.
      await page.click("Continue with Figma");
      await page.type("Personal access token", TOKEN);
      await page.click("Sign in with token");
      await page.waitForText(PORT_TAKEN);
      await page.screenshot("login-port-taken");
      await page.click("Explore the sample library");
      await page.clickXPath("//button[contains(@class,'profile-button')]");
      await page.waitForText(BRIDGE_TAKEN, 30000);
      await session.execute("document.querySelector('[aria-labelledby=plugins-heading]').scrollIntoView({ block: 'center' })");
      await page.screenshot("bridge-port-taken");
      assert.deepEqual(login.seen, [], "the program on 8787 got nothing");
      assert.deepEqual(bridge.seen, [], "the program on 43117 got nothing");
      assert.equal(journey.opened().length, 0, "no sign-in page of the squatter was opened");
      const runtime = await appRuntime(journey.home);
      assert.deepEqual([runtime.loginPort, runtime.bridgePort], [null, null]);

      const mode = (path) => lstatSync(path).mode & 0o777;
      assert.deepEqual(
        [mode(config), mode(support), mode(join(support, "thumbnails")), mode(join(support, "window-state.json"))],
        [0o700, 0o700, 0o700, 0o600],
      );
    } finally {
      await session?.close().catch(() => {});
      await journey?.stop();
      await login.close();
      await bridge.close();
    }
  });
});
