// A designer's whole journey in the real app: login through the browser, import, search,
// preview, the Files view, the plugin route, the failures they meet, a restart, the profile.
// The real binary runs under Xvfb with a private D-Bus + gnome-keyring and the fake Figma
// service; screenshots of every step go to build/e2e-artifacts/journey/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startJourney } from "./support/journey.mjs";
import { journeyFile } from "./support/journey-files.mjs";
import { openSession, pageOf, repoRoot, waitFor, withLaunchSecret } from "./support/webdriver.mjs";

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "journey");
const FILE_LINK = "https://www.figma.com/design/journey/Journey-App";
let journey;
let session;
let page;

async function control(path, body) {
  const response = await fetch(`${journey.fake.url}/__control/${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  assert.equal(response.status, 200, await response.text());
}

function database() {
  return join(journey.home, ".config", "app.tessary.desktop", "tessary-desktop.db");
}

function sql(query) {
  return execFileSync("sqlite3", ["-json", database(), query]).toString().trim() || "[]";
}

/** Waits for a condition; on a time-out, keeps a screenshot and the page's text. */
async function settle(check, what, timeout = 60000) {
  try {
    return await waitFor(check, { what, timeout });
  } catch (error) {
    await page.screenshot("timed-out").catch(() => {});
    throw new Error(`${error.message}\nThe page shows:\n${await page.bodyText().catch(() => "")}`);
  }
}

async function open() {
  session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
  page = pageOf(session, { artifacts });
}

before(async () => {
  journey = await startJourney();
  await control("files", { key: "journey", file: journeyFile() });
  await open();
});

after(async () => {
  await session?.close().catch(() => {});
  await journey?.stop();
});

test("1. first start: onboarding, browser login, connected", async () => {
  await page.waitForText("Create your Tessary account");
  await page.screenshot("onboarding");
  const before = journey.opened().length;
  await page.click("Continue with Figma");
  const authUrl = await journey.nextOpened(before);
  assert.match(authUrl, /\/oauth\?client_id=AbCdEfGhIjKlMnOpQrStUv&redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A8787/);
  const callback = await journey.approveLogin(authUrl);
  assert.equal(callback.status, 200);
  assert.match(callback.text, /Figma connected to Tessary/);
  // The login poll connects, stores the account and opens the import view.
  await page.waitForText("Import by file link", 30000);
  await page.screenshot("connected-import-view");
});

test("2. identify a file, choose two of three pages, index them", async () => {
  await page.type("Figma file link or key", FILE_LINK);
  await page.click("Identify file");
  await page.waitForText("Journey App / 3 pages / 8 frames", 90000);
  await page.screenshot("file-identified");
  await page.clickXPath("//button[@aria-pressed='true' and .//*[normalize-space(.)='Archive']]");
  await page.click("Index 2 selected pages");
  await page.waitForText("Imported 6 frames from Journey App.", 180000);
  await page.screenshot("indexed");
  const frames = JSON.parse(sql("SELECT name, thumb_path FROM figma_frames WHERE status = 'active' ORDER BY name"));
  assert.deepEqual(frames.map((f) => f.name), ["Cart", "Login", "Payment", "Receipt", "Sign up", "Welcome"]);
  // Figma's render links are saved first, then fetched and kept as files beside the library.
  const kept = "tessary://app/thumbnails/";
  assert.ok(frames.every((f) => f.thumb_path.startsWith(journey.fake.url) || f.thumb_path.startsWith(kept)));
  await settle(
    () => JSON.parse(sql(`SELECT COUNT(*) AS n FROM figma_frames WHERE thumb_path NOT LIKE '${kept}%'`))[0].n === 0,
    "every thumbnail kept",
  );
  const count = await session.execute("return document.querySelector('.sidebar__count').textContent");
  assert.equal(count, "1");
});

async function resultNames() {
  return session.execute(
    "return Array.from(document.querySelectorAll('.result-card__name')).map((n) => n.textContent.trim())",
  );
}

test("3. home: the file with its cover, page tabs, a ranked search, preview, Open in Figma", async () => {
  await page.click("Home");
  await page.waitForText("Journey App");
  const cover = await waitFor(
    () =>
      session.execute(
        "const img = document.querySelector('.file-cover img'); return img && img.complete && img.naturalWidth > 0 ? img.src : null",
      ),
    { what: "the cover rendered by Figma to load" },
  );
  assert.ok(cover.startsWith("tessary://app/thumbnails/"), cover);
  await page.screenshot("library-grid");

  await page.clickXPath("//*[(self::button or @role='button') and .//*[normalize-space(.)='Journey App']]");
  await page.find("//*[@role='tablist' and @aria-label='Figma pages']");
  const tab = (name) => `//*[@role='tab' and starts-with(normalize-space(.), '${name}')]`;
  for (const name of ["All", "Onboarding", "Checkout"]) await page.find(tab(name));
  await page.screenshot("file-open-with-tabs");
  await page.clickXPath(tab("Checkout"));
  await waitFor(async () => JSON.stringify(await resultNames()) === JSON.stringify(["Cart", "Payment", "Receipt"]), {
    what: "the Checkout tab's frames",
  });

  await page.click("All files");
  await page.type("Search designs", "login");
  // Login: 120 + 80 + 26; Payment and Sign up: text 25 + 26 each, newer first.
  await waitFor(async () => (await resultNames())[0] === "Login" && (await resultNames()).length === 3, {
    what: "ranked results for 'login'",
  });
  const names = await resultNames();
  assert.deepEqual(names.slice(0, 1), ["Login"]);
  assert.deepEqual([...names.slice(1)].sort(), ["Payment", "Sign up"]);
  await page.screenshot("search-login");
  // The search is recorded right after the results are painted.
  await waitFor(() => JSON.parse(sql("SELECT COUNT(*) AS n FROM search_events WHERE query = 'login' AND result_count = 3"))[0].n > 0, {
    what: "the search event for 'login'",
  });

  await session.execute(
    "Array.from(document.querySelectorAll('.result-card__name')).find((b) => b.textContent.trim() === 'Login').click()",
  );
  await page.find("//*[@role='dialog' and @aria-label='Login']");
  await page.screenshot("preview");
  const before = journey.opened().length;
  await page.clickXPath("//*[@role='dialog']//button[normalize-space(.)='Figma']");
  const link = await journey.nextOpened(before);
  assert.equal(link, "https://www.figma.com/file/journey?node-id=1%3A1");
  await page.click("Close preview");
});

function frameStatuses() {
  return Object.fromEntries(JSON.parse(sql("SELECT name, status FROM figma_frames")).map((f) => [f.name, f.status]));
}

test("4. files view: index the page left out, sync a changed page, delete a page and the file", async () => {
  await page.click("Files");
  await page.clickXPath("//*[@role='button' and @aria-expanded='false' and .//*[normalize-space(.)='Journey App']]");
  await page.waitForText("Archive");
  await page.screenshot("files-view");
  const pageButton = (pageName, title) =>
    `//li[contains(@class,'page-row') and .//*[normalize-space(.)='${pageName}']]//button[@title='${title}']`;
  await page.clickXPath(pageButton("Archive", "Index page"));
  await settle(() => frameStatuses()["Old login"] === "active", "the Archive page indexed", 180000);
  assert.equal(frameStatuses().Login, "active", "a partial save keeps the other pages");

  await control("files", { key: "journey", file: journeyFile({ withoutPayment: true }) });
  await page.clickXPath(pageButton("Checkout", "Sync page"));
  await settle(() => frameStatuses().Payment === "stale", "Payment to go stale", 180000);
  await page.screenshot("page-synced");
  await page.click("Home");
  await page.type("Search designs", "payment");
  await waitFor(async () => (await resultNames()).length === 0, { what: "the stale frame to disappear" });

  await page.click("Files");
  await page.clickXPath("//*[@role='button' and @aria-expanded='false' and .//*[normalize-space(.)='Journey App']]").catch(() => {});
  await page.clickXPath(pageButton("Archive", "Delete page"));
  await page.find("//*[@role='dialog' or @role='alertdialog']");
  await page.screenshot("confirm-delete-page");
  await page.clickXPath("//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)='Delete page']");
  await waitFor(() => JSON.parse(sql("SELECT COUNT(*) AS n FROM figma_pages WHERE name = 'Archive'"))[0].n === 0, {
    what: "the Archive page deleted",
  });
  await page.click("Delete file");
  await page.clickXPath("//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)='Delete file']");
  await waitFor(() => JSON.parse(sql("SELECT COUNT(*) AS n FROM figma_files"))[0].n === 0, { what: "the file deleted" });
  await page.screenshot("file-deleted");
});

test("5. plugin route: a payload posted to the bridge appears within one poll and opens", async () => {
  const payload = {
    source: "figma-plugin",
    syncId: "plugin-1",
    file: { key: "pluginfile", name: "Plugin Export", url: "https://www.figma.com/file/pluginfile" },
    pages: [
      {
        id: "9:0",
        name: "Exported",
        sortOrder: 0,
        frames: [
          { id: "9:1", name: "Dashboard", type: "FRAME", figmaUrl: "https://www.figma.com/file/pluginfile?node-id=9-1",
            textContent: "Revenue chart and recent orders", tags: ["desktop"], hash: "p1", width: 1440, height: 900 },
          { id: "9:2", name: "Settings", type: "FRAME", figmaUrl: "https://www.figma.com/file/pluginfile?node-id=9-2",
            textContent: "Notifications and privacy", tags: [], hash: "p2" },
        ],
      },
    ],
  };
  // The designer's own script, holding the launch secret from runtime.json.
  const response = await fetch("http://127.0.0.1:43117/api/bridge/import", {
    method: "POST",
    headers: await withLaunchSecret(journey.home, { "Content-Type": "application/json" }),
    body: JSON.stringify(payload),
  });
  assert.deepEqual(await response.json(), { ok: true });
  await page.waitForText("Plugin Export", 5000);
  await settle(async () => (await resultNames()).includes("Dashboard"), "the plugin file to open", 5000);
  await page.screenshot("plugin-file-opened");
});

async function fakeRequests(pathPattern) {
  const seen = await (await fetch(`${journey.fake.url}/__control/requests`)).json();
  return seen.filter((request) => pathPattern.test(request.target));
}

test("6a. a rate-limited file: the message with its details, then an immediate refusal", async () => {
  await control("files", { key: "limited", generate: { name: "Limited File", pages: 1, framesPerPage: 2 } });
  await control("faults", {
    append: true,
    faults: [
      { match: "^/v1/files/limited$", kind: "rate-limit", retryAfter: 120, planTier: "starter", rateLimitType: "low",
        upgradeLink: "https://www.figma.com/pricing" },
    ],
  });
  await page.click("Import file");
  await page.type("Figma file link or key", "https://www.figma.com/design/limited/Limited-File");
  await page.click("Identify file");
  await page.waitForText(
    "Figma is rate limiting file-content reads for this account/app (retry-after 120s, plan starter, limit low).",
    90000,
  );
  await page.screenshot("rate-limited");
  const asked = (await fakeRequests(/^\/v1\/files\/limited$/)).length;
  assert.equal(asked, 1);
  await page.click("Identify file");
  await page.waitForText("Figma is rate limiting file-content reads", 10000);
  assert.equal((await fakeRequests(/^\/v1\/files\/limited$/)).length, asked, "the notice refuses without asking Figma");
});

test("6b. a file too large for the whole-file read: outline, then page by page", async () => {
  await control("files", {
    key: "big",
    generate: { name: "Big File", pages: 3, framesPerPage: 3, pageNames: ["Alpha", "Beta", "Gamma"], frameText: "Big frame" },
  });
  await control("faults", { append: true, faults: [{ match: "^/v1/files/big$", kind: "too-large" }] });
  await page.type("Figma file link or key", "https://www.figma.com/design/big/Big-File");
  await page.click("Identify file");
  await page.waitForText("File identified: Big File / 3 pages", 120000);
  await page.screenshot("big-file-outline");
  await page.click("Index 3 selected pages");
  await page.waitForText("Imported 9 frames from Big File.", 240000);
  assert.ok((await fakeRequests(/^\/v1\/files\/big\/nodes\?/)).length > 0, "pages were read through node requests");
  await page.screenshot("big-file-indexed");
});

test("7. restart: the library, the login session and the window's size and position come back", async () => {
  await session.setRect({ x: 40, y: 30, width: 1300, height: 860 });
  const stateFile = join(journey.home, "Library", "Application Support", "Tessary", "window-state.json");
  await waitFor(() => {
    const saved = existsSync(stateFile) && JSON.parse(readFileSync(stateFile, "utf8"));
    return saved && saved.width === 1300 && saved.x === 40;
  }, { what: "the moved window's state" });
  await session.close();
  await open();
  const rect = await waitFor(async () => {
    const r = await session.rect();
    return r.width === 1300 && r.height === 860 ? r : false;
  }, { what: "the restored window size" });
  assert.deepEqual([rect.x, rect.y], [40, 30]);
  await page.waitForText("Plugin Export");
  await page.waitForText("Big File");
  await page.screenshot("after-restart");
  // The login session comes back from the keyring: the profile's connection check succeeds.
  await page.clickXPath("//button[contains(@class,'profile-button')]");
  await page.waitForText("Connected with Figma as Fake Figma User.", 30000);
  await page.screenshot("profile-after-restart");
});

test("8. profile: sign out, a login never finished, sign in again, clear local data", async () => {
  await page.click("Sign out");
  await page.waitForText("Create your Tessary account");
  await page.screenshot("signed-out");
  const before = journey.opened().length;
  await page.click("Continue with Figma");
  await journey.nextOpened(before);
  // Nobody approves: after 90 polls two seconds apart the screen says it is still waiting.
  await page.waitForText("Figma authorization is still waiting. Try Continue with Figma again.", 240000);
  await page.screenshot("login-still-waiting");

  const again = journey.opened().length;
  await page.click("Continue with Figma");
  const callback = await journey.approveLogin(await journey.nextOpened(again));
  assert.equal(callback.status, 200);
  // The library on this computer is the designer's: signing in again opens Home with it.
  await page.waitForText("Plugin Export", 30000);
  await page.screenshot("signed-in-again");

  await page.clickXPath("//button[contains(@class,'profile-button')]");
  const summary = await page.find("//*[@aria-label='Local index summary']");
  assert.ok(summary);
  await page.click("Clear local data");
  await page.find("//*[@role='dialog' or @role='alertdialog']");
  await page.screenshot("confirm-clear");
  await page.clickXPath("//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)='Clear local data']");
  await waitFor(() => JSON.parse(sql("SELECT COUNT(*) AS n FROM figma_frames"))[0].n === 0, { what: "the library cleared" });
  await page.click("Home");
  await page.waitForText("Import sample data");
  await page.screenshot("cleared-still-signed-in");
});
