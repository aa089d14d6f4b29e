// The library stays true over time, in the real app: thumbnails are kept as files, so they
// outlive Figma's links; a file changed in Figma is noticed on start, and syncing it renders
// only the frames that changed.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { startJourney } from "./support/journey.mjs";
import { openSession, pageOf, repoRoot, waitFor } from "./support/webdriver.mjs";

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "library-stays-true");
const KEY = "StaysTrue01";
const KEPT = "tessary://app/thumbnails/";
let journey;
let session;
let page;

async function open() {
  session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
  page = pageOf(session, { artifacts });
}

const control = (path, body) => journey.control(path, body);
const sql = (query) => journey.sql(query);

const thumbnailFolder = () => join(journey.home, "Library", "Application Support", "Tessary", "thumbnails");

/** The node ids every render request since the last reset asked for. */
async function renderedIds() {
  const requests = await (await fetch(`${journey.fake.url}/__control/requests`)).json();
  return requests.filter((r) => r.path.startsWith("/v1/images/")).flatMap((r) => r.query.ids.split(","));
}

/** Every result card of the library: whether its picture is a loaded kept image. */
async function cardPictures() {
  return session.execute(`
    return Array.from(document.querySelectorAll('.result-card .frame-thumb')).map((thumb) => {
      const img = thumb.querySelector('img');
      return Boolean(img && img.src.startsWith('${KEPT}') && img.complete && img.naturalWidth > 0);
    });`);
}

async function showAllFrames() {
  await page.click("Home");
  await page.clickXPath("//*[(self::button or @role='button') and .//*[normalize-space(.)='Stays True']]");
}

before(async () => {
  journey = await startJourney();
  await control("files", { key: KEY, generate: { name: "Stays True", pages: 2, framesPerPage: 3 } });
  await open();
});

after(async () => {
  await session?.close().catch(() => {});
  await journey?.stop();
});

test("an indexed file's pictures are fetched from Figma's links and kept as files", async () => {
  await page.waitForText("Create your Tessary account");
  const before = journey.opened().length;
  await page.click("Continue with Figma");
  await journey.approveLogin(await journey.nextOpened(before));
  await page.waitForText("Import by file link", 30000);
  await page.type("Figma file link or key", `https://www.figma.com/design/${KEY}/Stays-True`);
  await page.click("Identify file");
  await page.waitForText("2 pages", 60000);
  await page.clickXPath("//button[starts-with(normalize-space(.), 'Index ')]");
  await page.waitForText("Imported 6 frames", 120000);
  await waitFor(() => sql(`SELECT COUNT(*) AS n FROM figma_frames WHERE thumb_path NOT LIKE '${KEPT}%'`)[0].n === 0, {
    what: "every picture kept",
    timeout: 60000,
  });
  const names = new Set(sql("SELECT thumb_path AS p FROM figma_frames").map((row) => row.p.slice(KEPT.length)));
  assert.deepEqual([...names].sort(), readdirSync(thumbnailFolder()).sort());
  assert.equal(sql("SELECT COUNT(*) AS n FROM figma_files WHERE cover_thumb_path LIKE 'tessary://app/thumbnails/%'")[0].n, 1);
});

test("with Figma's pictures gone, a restart still shows every card's picture", async () => {
  await control("faults", { faults: [{ match: "^/__images/", kind: "server-error", times: 1000 }] });
  await session.close();
  await open();
  await showAllFrames();
  await waitFor(async () => {
    const pictures = await cardPictures();
    return pictures.length === 6 && pictures.every(Boolean);
  }, { what: "six cards with their kept pictures", timeout: 30000 });
  await page.screenshot("pictures-after-restart-without-figma-images");
  await control("faults", { faults: [] });
});

test("a change in Figma is noticed on start and syncing it renders only the changed frame", async () => {
  await control("edit", { key: KEY, rename: { "1:2": "Renamed in Figma" } });
  await session.close();
  await open();
  await page.waitForText("Changed in Figma", 30000);
  await page.waitForText("1 file changed in Figma");
  await page.screenshot("changed-in-figma");
  const requestsBefore = (await renderedIds()).length;

  await page.click("Sync changed files");
  await waitFor(() => sql("SELECT COUNT(*) AS n FROM figma_frames WHERE name = 'Renamed in Figma' AND status = 'active'")[0].n === 1, {
    what: "the renamed frame synced",
    timeout: 120000,
  });
  // The mark goes once every indexed page is synced; each page's file read waits its turn in the
  // request gate's file bucket, so the second page comes a whole spacing after the first.
  await waitFor(async () => !(await page.bodyText()).includes("Changed in Figma"), { what: "the mark to go", timeout: 60000 });
  assert.deepEqual((await renderedIds()).slice(requestsBefore), ["1:2"]);
  await waitFor(() => sql(`SELECT COUNT(*) AS n FROM figma_frames WHERE thumb_path NOT LIKE '${KEPT}%'`)[0].n === 0, {
    what: "the changed frame's picture kept",
    timeout: 60000,
  });
  await page.screenshot("changed-file-synced");
});

test("deleting the file removes the pictures nothing shows any more", async () => {
  await page.click("Files");
  await page.clickXPath("//*[@role='button' and @aria-expanded='false' and .//*[normalize-space(.)='Stays True']]");
  await page.click("Delete file");
  await page.clickXPath("//*[@role='dialog' or @role='alertdialog']//button[normalize-space(.)='Delete file']");
  await waitFor(() => sql("SELECT COUNT(*) AS n FROM figma_files")[0].n === 0, { what: "the file deleted" });
  await waitFor(() => !existsSync(thumbnailFolder()) || readdirSync(thumbnailFolder()).length === 0, {
    what: "the kept pictures removed",
  });
});
