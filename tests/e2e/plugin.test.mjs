// The built Figma plugin, run against a fake `figma` made from a fixture file, sending into the
// real app's bridge: the library ends up with the frames the REST route stored for the same
// file, in the same order, now with Figma's own pictures. Screenshots go to
// build/e2e-artifacts/plugin/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startJourney } from "./support/journey.mjs";
import { openSession, pageOf, repoRoot, waitFor } from "./support/webdriver.mjs";
import { FakePlugin } from "../../plugin/test/fake-figma-api.mjs";
import { generateFile } from "../../tools/fake-figma/catalog.mjs";
import { solidPng } from "../../tools/fake-figma/png.mjs";

// Each frame exports as a picture of its own colour, as Figma renders a frame.
const picture = (id) => Uint8Array.from(solidPng(id, 160, 100));

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "plugin");
const KEY = "design-tokens-file";
// The designer's own plugin storage, kept across runs of the plugin as Figma keeps it.
const clientStorage = new Map();
let journey;
let session;
let page;

before(async () => {
  journey = await startJourney();
  session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
  page = pageOf(session, { artifacts });
});

after(async () => {
  await session?.close().catch(() => {});
  await journey?.stop();
});

function sql(query) {
  const database = join(journey.home, ".config", "app.tessary.desktop", "tessary-desktop.db");
  return JSON.parse(execFileSync("sqlite3", ["-json", database, query]).toString().trim() || "[]");
}

/** The file's frames as both routes must agree on them: everything but the picture and the times. */
function storedFrames(key) {
  return sql(
    `SELECT p.figma_page_id AS page, p.name AS pageName, p.sort_order AS pageOrder, f.figma_node_id AS id, f.name,
            f.search_text AS text, f.tags, f.node_hash AS hash, f.section_name AS section, f.sort_order AS sortOrder,
            f.x, f.y, f.width, f.height, f.figma_url AS url
       FROM figma_frames f JOIN figma_pages p ON p.id = f.page_id JOIN figma_files ff ON ff.id = f.file_id
      WHERE ff.figma_file_key = '${key}' AND f.status = 'active'
      ORDER BY p.sort_order, f.sort_order`,
  );
}

test("the REST route indexes the fixture file first", async () => {
  await page.waitForText("Create your Tessary account");
  const before = journey.opened().length;
  await page.click("Continue with Figma");
  await journey.approveLogin(await journey.nextOpened(before));
  await page.waitForText("Import by file link", 30000);
  await page.type("Figma file link or key", `https://www.figma.com/design/${KEY}/Tokens`);
  await page.click("Identify file");
  await page.waitForText("2 pages", 60000);
  await page.clickXPath("//button[starts-with(normalize-space(.), 'Index ')]");
  await page.waitForText("Imported ", 120000);
  assert.ok(storedFrames(KEY).length > 10);
});

test("the plugin pairs once: Tessary shows the code the plugin shows, and the designer allows it", async () => {
  const file = generateFile({ name: "Pairing Check", pages: 1, framesPerPage: 1, frameText: "Paired" });
  const plugin = new FakePlugin(file, { command: "send-file", fileKey: "PairingCheck01", picture, clientStorage });
  const sent = plugin.run(fetch);
  await page.waitForText("A Figma plugin asks to send files to Tessary", 30000);
  const shown = plugin.uiMessages.find((message) => message.type === "pairing");
  assert.ok(shown, "the plugin shows the code");
  await page.waitForText(`${shown.code.slice(0, 3)} ${shown.code.slice(3)}`);
  await page.screenshot("plugin-pairing");
  await page.click("Allow");
  assert.equal(await sent, "Sent 1 frame from 1 page to Tessary.");
  assert.match(clientStorage.get("tessary-bridge-token"), /^[0-9a-f]{64}$/);
  await waitFor(() => storedFrames("PairingCheck01").length === 1, { what: "the paired plugin's frame" });
});

test("send-file through the real bridge stores the same frames, with Figma's pictures kept as files", async () => {
  const viaRest = storedFrames(KEY);
  const file = journey.fake.catalog.lookup(KEY).file;
  const plugin = new FakePlugin(file, { command: "send-file", fileKey: KEY, picture, clientStorage });
  const message = await plugin.run(fetch);
  assert.equal(plugin.uiMessages.filter((m) => m.type === "pairing").length, 0, "a paired plugin does not pair again");
  assert.match(message, /^Sent \d+ frames from 2 pages to Tessary\.$/);

  await waitFor(
    () =>
      sql(`SELECT COUNT(*) AS n FROM figma_frames f JOIN figma_files ff ON ff.id = f.file_id
            WHERE ff.figma_file_key = '${KEY}' AND f.thumb_path LIKE 'tessary://app/thumbnails/%' AND f.status = 'active'`)[0].n ===
      viaRest.length,
    { what: "the plugin's frames to be saved", timeout: 30000 },
  );
  assert.deepEqual(storedFrames(KEY), viaRest);
  // The pictures are files of their own; no picture data sits in the database.
  assert.equal(sql(`SELECT COUNT(*) AS n FROM figma_frames WHERE thumb_path LIKE 'data:%'`)[0].n, 0);
  assert.equal(sql(`SELECT COUNT(*) AS n FROM figma_files WHERE cover_thumb_path LIKE 'data:%'`)[0].n, 0);
  const kept = sql(`SELECT DISTINCT thumb_path AS p FROM figma_frames`).filter((row) =>
    row.p.startsWith("tessary://app/thumbnails/"),
  );
  for (const { p } of kept) {
    const file = join(journey.home, "Library", "Application Support", "Tessary", "thumbnails", p.slice("tessary://app/thumbnails/".length));
    assert.ok(existsSync(file), file);
  }
  assert.equal(message, `Sent ${viaRest.length} frames from 2 pages to Tessary.`);
  await page.click("Home");
  await page.waitForText("Design Tokens");
  await page.screenshot("library-after-plugin-send");
});

test("a generated file arrives page by page and opens in the library", async () => {
  const file = generateFile({ name: "Plugin Atlas", pages: 6, framesPerPage: 40, frameText: "Atlas" });
  const sizes = [];
  const measured = async (url, init) => {
    sizes.push(init.body.length);
    return fetch(url, init);
  };
  const plugin = new FakePlugin(file, { command: "send-file", fileKey: "PluginAtlas01", picture, clientStorage });
  assert.equal(await plugin.run(measured), "Sent 240 frames from 6 pages to Tessary.");
  assert.equal(sizes.length, 6);
  await waitFor(() => storedFrames("PluginAtlas01").length === 240, { what: "240 frames", timeout: 30000 });
  await page.waitForText("Plugin Atlas");
  await waitFor(
    () => session.execute("return [...document.querySelectorAll('.frame-thumb img')].some((img) => img.complete && img.naturalWidth === 160)"),
    { what: "the plugin's pictures on screen" },
  );
  await new Promise((r) => setTimeout(r, 1500));
  await page.screenshot("library-with-generated-file");
});
