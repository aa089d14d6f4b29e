// A designer's path through the built interface in a plain browser: onboarding with a Figma
// login, the sample library, search, preview, importing a file, the Files view, Profile,
// clearing local data and signing out. Every view is checked by axe-core and photographed, in
// the dark and the light theme, at 1180 × 820 and 700 px wide, into a temporary folder, or into
// TESSARY_SCREENSHOT_DIR when set (the committed pictures under docs/screenshots/ come from
// TESSARY_SCREENSHOT_DIR=docs/screenshots).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { ACCOUNT, checkoutFigmaFile, installLoginService } from "./support/fake-login-service.mjs";
import { REPO, buildPage, launchBrowser, startStaticServer } from "./support/page-server.mjs";

const SHOTS = process.env.TESSARY_SCREENSHOT_DIR
  ? resolve(REPO, process.env.TESSARY_SCREENSHOT_DIR)
  : mkdtempSync(join(tmpdir(), "tessary-screenshots-"));
const WIDE = { width: 1180, height: 820 };
const NARROW = { width: 700, height: 820 };

let pageDir;
let server;
let browser;
let service;
let page;

before(async () => {
  pageDir = buildPage();
  server = await startStaticServer(pageDir, { onOauthPage: () => service?.approve() });
  browser = await launchBrowser(WIDE);
  service = await installLoginService(browser.context, { base: server.base, figmaFiles: { CHK42: checkoutFigmaFile() } });
  page = browser.context.pages()[0] ?? (await browser.context.newPage());
  page.setDefaultTimeout(10_000);
  page.on("pageerror", (error) => console.error("page error:", error.message));
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (pageDir) rmSync(pageDir, { recursive: true, force: true });
  console.log(`screenshots: ${SHOTS}`);
});

const AXE = join(REPO, "ui", "node_modules", "axe-core", "axe.min.js");
/** Serious and critical accessibility violations found so far, by view and theme. */
const violations = [];

/** Runs axe-core over the page as it stands; notes what is serious or critical. */
async function checkAccessibility(view) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ path: AXE });
  const found = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations
      .filter((v) => v.impact === "serious" || v.impact === "critical")
      .map((v) => `${v.id}: ${v.nodes.map((n) => `${n.target.join(" ")} (${n.failureSummary})`).slice(0, 3).join(", ")}`);
  });
  for (const problem of found) violations.push(`${view}: ${problem}`);
}

/** Controls Tab never reached, or reached without a visible focus ring, by view. */
const keyboardProblems = [];

/**
 * Walks the view with Tab: every visible, enabled control in the tab order (inside the open
 * modal dialog, when there is one) must take the focus, each with a visible outline or ring.
 */
async function checkTabOrder(view) {
  const describe = () => {
    const scope = document.querySelector('[aria-modal="true"]') ?? document.body;
    const selector = 'a[href], button, input, select, textarea, [tabindex], [role="button"], [role="tab"]';
    // Of a group of radio buttons, Tab stops at the checked one; the arrows move within the group.
    const passedOver = (element) =>
      element.type === "radio" && !element.checked && scope.querySelector(`input[type="radio"][name="${element.name}"]:checked`);
    const controls = [...scope.querySelectorAll(selector)].filter(
      (element) =>
        element.tabIndex >= 0 && !element.disabled && element.getClientRects().length > 0 && !element.closest("[inert]") && !passedOver(element),
    );
    controls.forEach((element, index) => (element.dataset.tabCheck = String(index)));
    return controls.map(
      (element) => element.getAttribute("aria-label") || element.labels?.[0]?.textContent.trim() || element.textContent.trim().slice(0, 40) || element.tagName,
    );
  };
  const names = await page.evaluate(describe);
  await page.evaluate(() => document.activeElement?.blur());
  const reached = new Set();
  for (let press = 0; press < names.length + 3; press++) {
    await page.keyboard.press("Tab");
    const seen = await page.evaluate(() => {
      const element = document.activeElement;
      if (!element || element === document.body) return null;
      // The ring is the control's own outline or shadow, or the outline of a field around it.
      const outlined = (node) => {
        const style = getComputedStyle(node);
        return style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0;
      };
      const ring =
        outlined(element) ||
        getComputedStyle(element).boxShadow !== "none" ||
        [element.parentElement, element.parentElement?.parentElement].some((node) => node && outlined(node));
      return { index: element.dataset.tabCheck ?? null, ring };
    });
    if (!seen || seen.index === null) continue;
    reached.add(Number(seen.index));
    if (!seen.ring) keyboardProblems.push(`${view}: "${names[Number(seen.index)]}" has no visible focus ring`);
  }
  names.forEach((name, index) => {
    if (!reached.has(index)) keyboardProblems.push(`${view}: Tab never reaches "${name}"`);
  });
  await page.evaluate(() => {
    document.activeElement?.blur();
    for (const element of document.querySelectorAll("[data-tab-check]")) delete element.dataset.tabCheck;
  });
}

/** The view as it stands, in both themes, wide and narrow, checked for accessibility in each theme. */
async function photograph(name) {
  // Colours change with a short transition; the check and the pictures see them settled.
  await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
  await checkTabOrder(name);
  for (const theme of ["dark", "light"]) {
    await page.evaluate((chosen) => (document.documentElement.dataset.theme = chosen), theme);
    const file = theme === "dark" ? name : `${name}-light`;
    await page.waitForTimeout(250);
    await checkAccessibility(`${name} (${theme})`);
    await page.screenshot({ path: join(SHOTS, `${file}-1180.png`) });
    await page.setViewportSize(NARROW);
    await page.waitForTimeout(250);
    await page.screenshot({ path: join(SHOTS, `${file}-700.png`) });
    await page.setViewportSize(WIDE);
  }
  await page.evaluate(() => (document.documentElement.dataset.theme = "dark"));
}

const button = (name, options = {}) => page.getByRole("button", { name, exact: true, ...options });
const heading = (name) => page.getByRole("heading", { name, exact: true });
const nav = (name) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name, exact: true });

test("a designer connects Figma, builds a library, searches it, maintains it and signs out", async (t) => {
  await t.test("onboarding connects through the browser login and opens the import view", async () => {
    await page.goto(`${server.base}/index.html`);
    await heading("Create your Tessary account").waitFor();
    assert.ok(await page.getByRole("region", { name: "Create Tessary account" }).isVisible());
    await photograph("onboarding");
    await button("Use a personal access token").click();
    await page.getByRole("form", { name: "Use a personal access token" }).waitFor();
    await photograph("onboarding-token");

    const popup = page.context().waitForEvent("page");
    await button("Continue with Figma").click();
    const consent = await popup;
    await consent.waitForURL(/fake-oauth/);
    await consent.close();

    await heading("Import by file link").first().waitFor();
    assert.equal(await nav("Import file").getAttribute("aria-current"), "page");
    assert.match(await page.getByRole("button", { name: /Ana Reyes/ }).innerText(), /ana@studio\.example/);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("tessary-current-user")));
    assert.deepEqual([stored.id, stored.name, stored.email], [ACCOUNT.id, ACCOUNT.handle, ACCOUNT.email]);
  });

  await t.test("the empty library invites sample data, which opens as a file with page tabs", async () => {
    await nav("Home").click();
    await heading("No files indexed yet").waitFor();
    await heading("No indexed files yet").waitFor();
    assert.ok(await page.getByText("Not synced yet").isVisible());
    await photograph("home-empty");

    await button("Import sample data").click();
    await heading("Pelura Mobile App").waitFor();
    const tabs = page.getByRole("tablist", { name: "Figma pages" });
    assert.deepEqual(
      (await tabs.getByRole("tab").allInnerTexts()).map((text) => text.replace(/\s+/g, " ")),
      ["All 6", "Onboarding 2", "Subscription Flow 2", "Settings 2"],
    );
    assert.equal(await tabs.getByRole("tab").count(), 4);
    assert.equal(await page.locator(".result-card").count(), 6);
    await photograph("file-results");

    await tabs.getByRole("tab", { name: /Subscription Flow/ }).click();
    assert.equal(await page.locator(".result-card").count(), 2);
    await button("All files").click();
    await heading("1 indexed file").waitFor();
    assert.equal(await page.locator(".sidebar__count").innerText(), "1");
    await photograph("home-library");
  });

  await t.test("search finds frames as the designer types, and the preview shows one", async () => {
    const box = page.getByRole("searchbox", { name: "Search designs" });
    await box.pressSequentially("subscription", { delay: 20 });
    await heading("2 frames ready").waitFor();
    assert.equal(await page.getByText("Search results", { exact: true }).isVisible(), true);
    assert.equal(await nav("Search").getAttribute("aria-current"), "page");
    assert.deepEqual(await page.locator(".result-card__name").allInnerTexts(), ["Pricing Modal", "Cancel Confirmation"]);
    await photograph("search-results");

    await page.locator(".result-card").first().click();
    const preview = page.getByRole("dialog", { name: "Pricing Modal" });
    await preview.waitFor();
    assert.ok(await preview.getByText("Pelura Mobile App / Subscription Flow").isVisible());
    assert.equal(await preview.locator(".frame-thumb__initials").innerText(), "PR");
    await photograph("frame-preview");
    await preview.getByRole("button", { name: "Close preview" }).click();
    await preview.waitFor({ state: "detached" });

    await box.fill(" ");
    await heading("6 frames ready").waitFor();
    await box.fill("");
  });

  await t.test("a Figma file is identified, its pages chosen and indexed with thumbnails", async () => {
    await nav("Import file").click();
    const input = page.getByRole("textbox", { name: "Figma file link or key" });
    await input.fill("https://www.figma.com/design/CHK42/Checkout-Redesign?node-id=1-2");
    await button("Identify file").click();
    await page.getByText("File identified: Checkout Redesign / 3 pages / 5 frames. Choose pages to index.").waitFor();
    await page.getByRole("button", { name: /^Archive/ }).click();
    assert.ok(await page.getByText("2 of 3 pages selected").isVisible());
    await photograph("import-pages");

    await button("Index 2 selected pages").click();
    // The save reloads the library; the card comes back empty, the sidebar counts two files.
    await page.locator(".sidebar__count", { hasText: "2" }).waitFor();
    await input.waitFor();
    assert.equal(await input.inputValue(), "");

    await input.fill("CHK42");
    await button("Identify file").click();
    await page.getByText(/^Checkout Redesign is already indexed\./).waitFor();
    await photograph("import-already-indexed");
    await button("Open Files").click();
    await heading("Local library").waitFor();
    assert.equal(await nav("Files").getAttribute("aria-current"), "page");
  });

  await t.test("the indexed file shows its rendered thumbnails in each frame's shape", async () => {
    await nav("Home").click();
    await page.getByRole("button", { name: /Checkout Redesign/ }).click();
    await heading("Checkout Redesign").waitFor();
    const shapes = await page.locator(".frame-thumb").evaluateAll((nodes) => nodes.map((node) => node.style.aspectRatio));
    assert.deepEqual(shapes.sort(), ["1440 / 1024", "1440 / 1024", "390 / 844", "390 / 844"]);
    await page.waitForFunction(() => [...document.querySelectorAll(".frame-thumb img")].some((img) => img.complete && img.naturalWidth > 0));
    await photograph("file-thumbnails");
    await nav("Files").click();
    await heading("Local library").waitFor();
  });

  await t.test("the Files view lists pages, indexes one and deletes another", async () => {
    const row = page.getByRole("button", { name: /Checkout Redesign/ });
    await row.focus();
    await page.keyboard.press("Enter");
    assert.equal(await row.getAttribute("aria-expanded"), "true");
    const pageRows = page.locator(".page-row");
    assert.deepEqual(await pageRows.locator(".page-row__count").allInnerTexts(), ["2 frames", "2 frames", "1 frame available"]);
    await page.getByRole("button", { name: /Pelura Mobile App/ }).click();
    await photograph("files");

    await pageRows.filter({ hasText: "Cart" }).getByRole("button", { name: "Delete page" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete Cart?" });
    await dialog.waitFor();
    await photograph("confirm-delete-page");
    await dialog.getByRole("button", { name: "Delete page" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.locator(".page-row", { hasText: "Cart" }).waitFor({ state: "detached" });
    // The reload may rebuild the view (every file collapsed) or keep it as it was.
    const checkout = page.getByRole("button", { name: /Checkout Redesign/ });
    const expand = async (row) => {
      if ((await row.getAttribute("aria-expanded")) !== "true") await row.click();
    };
    const pelura = page.getByRole("button", { name: /Pelura Mobile App/ });
    if ((await pelura.getAttribute("aria-expanded")) === "true") await pelura.click();
    await expand(checkout);
    assert.deepEqual(await page.locator(".page-row__name").allInnerTexts(), ["Payment", "Archive"]);

    await page.locator(".page-row").filter({ hasText: "Archive" }).getByRole("button", { name: "Index page" }).click();
    // Done once the row reads as indexed, or once the reload has collapsed the file.
    await page.waitForFunction(() => {
      const rows = [...document.querySelectorAll(".page-row")];
      const archive = rows.find((row) => row.querySelector(".page-row__name")?.textContent === "Archive");
      return !archive || archive.querySelector(".page-row__count")?.textContent === "1 frame";
    });
    await expand(checkout);
    const archive = page.locator(".page-row").filter({ hasText: "Archive" });
    assert.equal(await archive.locator(".page-row__count").innerText(), "1 frame");
    assert.equal(await archive.getByRole("button", { name: "Sync page" }).count(), 1);
  });

  await t.test("Profile shows the account and the local index, and clears local data", async () => {
    // The file opened earlier is still open: Search keeps showing it until "All files".
    await nav("Search").click();
    await heading("Checkout Redesign").waitFor();
    await button("All files").click();
    const box = page.getByRole("searchbox", { name: "Search designs" });
    await box.fill("modal");
    await heading("1 frame ready").waitFor();
    await page.getByRole("button", { name: /Ana Reyes/ }).click();
    await heading("Connect your account").waitFor();
    await page.getByText("Figma connection ready").waitFor();
    const summary = page.getByRole("region", { name: "Local index summary" });
    const [files, , frames] = await summary.locator("dd").allInnerTexts();
    assert.deepEqual([files, frames], ["2", "1"]);
    await page.getByText("Connected with Figma as Ana Reyes.").waitFor();
    await photograph("profile");

    await button("Clear local data").click();
    const dialog = page.getByRole("dialog", { name: "Clear local data?" });
    await photograph("confirm-clear");
    await dialog.getByRole("button", { name: "Clear local data" }).click();
    await heading("No files indexed yet").waitFor();
    assert.equal(await page.locator(".sidebar__count").innerText(), "0");
  });

  await t.test("signing out returns to onboarding, even with the login service gone", async () => {
    await page.getByRole("button", { name: /Ana Reyes/ }).click();
    await page.getByText("Figma connection ready").waitFor();
    // The panel's connection check must be over before the service goes: a check that fails
    // disconnects the account, as it should.
    await page.getByText("Connected with Figma as Ana Reyes.").waitFor();
    await browser.context.unroute("http://127.0.0.1:8787/**");
    await browser.context.route("http://127.0.0.1:8787/**", (route) => route.abort("connectionrefused"));
    await button("Sign out").click();
    await heading("Create your Tessary account").waitFor();
    const left = await page.evaluate(() => ["tessary-current-user", "tessary-figma-account", "tessary-figma-dev-auth-state"].map((key) => localStorage.getItem(key)));
    assert.deepEqual(left, [null, null, null]);
    assert.equal(await page.getByRole("status").count(), 0);
  });

  await t.test("the sample library opens without Figma, with a quiet way back to connecting", async () => {
    await button("Explore the sample library").click();
    await page.getByText("Connect Figma to index your own files").waitFor();
    await heading("1 indexed file").waitFor();
    await photograph("explore-sample");
    await button("Connect Figma").click();
    await heading("Create your Tessary account").waitFor();
  });
});

test("axe-core finds no serious or critical violation on any view, in either theme", () => {
  assert.deepEqual(violations, []);
});

test("Tab reaches every control of every view, each with a visible focus ring", () => {
  assert.deepEqual(keyboardProblems, []);
});
