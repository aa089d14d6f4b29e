// Search by meaning in the real app with the real model: screens with no words of their own are
// understood in the background, a designer's words find them under "Related by meaning", a
// preview offers similar frames, and "Find similar" opens frames like it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startJourney } from "./support/journey.mjs";
import { invokeInPage, openSession, pageOf, repoRoot, waitFor } from "./support/webdriver.mjs";

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "meaning");
const evalDir = join(repoRoot, "tests", "meaning", "eval");

/** The model's folder, fetched once per machine; why not, when no hub or folder is reachable. */
function modelFolder() {
  const tool = process.env.TESSARY_TEST_MODEL ?? join(repoRoot, "build", "tests", "meaning", "tessary_test_model");
  try {
    return { dir: execFileSync(tool, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] }).trim() };
  } catch (error) {
    if (error.status === 3) return { why: String(error.stderr).trim() };
    throw error;
  }
}

const model = modelFolder();
let journey;
let session;
let page;

before(async () => {
  if (!model.dir) return;
  journey = await startJourney({ oauthApp: false, env: { TESSARY_MODEL_DIR: model.dir } });
  session = await openSession(journey.driver);
  page = pageOf(session, { artifacts });
});

after(async () => {
  await session?.close().catch(() => {});
  await journey?.stop();
});

test("a designer finds screens by what they are for and by what they look like", { skip: model.why }, async () => {
  await page.click("Explore the sample library");
  await page.waitForText("Pelura Mobile App");

  // Two screens of each kind, named neutrally and with no text: only their pictures tell.
  const manifest = JSON.parse(readFileSync(join(evalDir, "manifest.json"), "utf8")).filter((screen) => screen.variant <= 1);
  const frames = manifest.map((screen, i) => ({
    id: `1:${i + 1}`,
    name: screen.name,
    type: "FRAME",
    x: 400 * i,
    y: 0,
    width: 390,
    height: 844,
    sortOrder: i,
    textContent: "",
    tags: [],
    thumbDataUrl: `data:image/jpeg;base64,${readFileSync(join(evalDir, "screens", screen.file)).toString("base64")}`,
  }));
  const kindOf = new Map(manifest.map((screen) => [screen.name, screen.kind]));
  const saved = await session.executeAsync(
    `const [payload, done] = arguments;
     window.__tessaryAutomation.saveIndexedFile(payload).then(() => done("saved"), (e) => done(String(e)));`,
    [{ file: { key: "SCREENS", name: "App screens" }, pages: [{ id: "0:1", name: "Screens", sortOrder: 0, frames }] }],
  );
  assert.equal(saved, "saved");
  await session.execute("window.__tessaryAutomation.app.getState().initialize()");

  // Named by the environment, the model is on from the start; every frame is understood.
  const status = await waitFor(
    async () => {
      const seen = await invokeInPage(session, "meaning_status", {});
      return seen.value.state === "ready" && seen.value.understood === seen.value.frames && seen.value.frames >= frames.length
        ? seen.value
        : false;
    },
    { timeout: 300_000, interval: 500, what: "every frame understood" },
  );
  assert.ok(status.engineLoaded);

  // A designer's words find the checkout screens, though no frame says "credit card".
  await page.type("Search designs", "credit card form");
  await page.find("//*[@role='grid' and @aria-label='Related by meaning']");
  const related = await session.execute(
    "return [...document.querySelectorAll('[aria-label=\"Related by meaning\"] .result-card__name')].map((name) => name.textContent)",
  );
  assert.ok(related.length > 0);
  assert.ok(related.slice(0, 3).some((name) => kindOf.get(name) === "checkout"), `first related: ${related.slice(0, 4)}`);
  // The exact results keep their title above.
  assert.match(await session.execute("return document.querySelector('h2').textContent"), /^\d+ frames? ready$/);
  await page.screenshot("related-by-meaning");

  // An unrelated query shows nothing related.
  await page.type("Search designs", "a photo of a dog");
  await new Promise((resolve) => setTimeout(resolve, 1000));
  await waitFor(async () => !(await page.bodyText()).includes("Looking for related frames"), { what: "the related frames asked for" });
  assert.equal(await session.execute("return document.querySelector('[aria-label=\"Related by meaning\"]')"), null);
  await page.screenshot("unrelated-query");

  // The preview's similar frames, and "Find similar".
  await page.type("Search designs", "credit card form");
  await page.find("//*[@role='grid' and @aria-label='Related by meaning']");
  const first = related.find((name) => kindOf.get(name) === "checkout");
  await session.execute(
    "[...document.querySelectorAll('[aria-label=\"Related by meaning\"] .result-card__name')].find((b) => b.textContent === arguments[0]).click()",
    [first],
  );
  await page.find(`//*[@role='dialog' and @aria-label='${first}']`);
  await page.waitForText("Similar frames");
  await waitFor(async () => (await session.execute("return document.querySelectorAll('.similar-strip li').length")) > 0, {
    what: "similar frames in the preview",
  });
  await page.screenshot("similar-frames");
  await page.click("Find similar");
  await page.waitForText(`Frames like ${first}`);
  const like = await session.execute(
    `return [...document.querySelectorAll('[aria-label="Frames like ${first}"] .result-card__name')].map((name) => name.textContent)`,
  );
  // How often they are of the same kind is the evaluation's to measure (bench/meaning_eval).
  assert.ok(like.length >= 4, `frames like ${first}: ${like}`);
  assert.ok(!like.includes(first), "a frame is not like itself");
  await page.screenshot("frames-like");
});
