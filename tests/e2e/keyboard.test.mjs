// The keyboard path in the real app, key presses alone: bring the search box, type, move through
// the results, preview a frame, close it, open a frame in Figma, list the shortcuts.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startJourney } from "./support/journey.mjs";
import { openSession, pageOf, repoRoot, waitFor } from "./support/webdriver.mjs";

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "keyboard");
const KEY = { arrowDown: "\uE015", arrowRight: "\uE014", arrowUp: "\uE013", enter: "\uE007", escape: "\uE00C", control: "\uE009" };
let journey;
let session;
let page;

/** Presses keys as a person does: each down, then up; a chord holds the first key while pressing the rest. */
async function press(...keys) {
  const actions = [];
  for (const key of keys) actions.push({ type: "keyDown", value: key });
  for (const key of [...keys].reverse()) actions.push({ type: "keyUp", value: key });
  await session.post("/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
}

async function typeKeys(text) {
  for (const character of text) await press(character);
}

const selectedName = () =>
  session.execute(
    "const cell = document.querySelector('[role=gridcell][aria-selected=true] .result-card__name'); return cell ? cell.textContent : null",
  );
const focusedLabel = () => session.execute("return document.activeElement && document.activeElement.getAttribute('aria-label')");

before(async () => {
  journey = await startJourney({ oauthApp: false });
  session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
  page = pageOf(session, { artifacts });
});

after(async () => {
  await session?.close().catch(() => {});
  await journey?.stop();
});

test("a designer finds, previews and opens a frame with the keyboard alone", async () => {
  await page.click("Explore the sample library");
  await page.waitForText("Pelura Mobile App");

  // From the library grid, "/" brings the search box.
  await session.execute("document.activeElement && document.activeElement.blur()");
  await press("/");
  await waitFor(async () => (await focusedLabel()) === "Search designs", { what: "the search box focused" });
  await typeKeys("subscription");
  await page.waitForText("Cancel Confirmation");

  await press(KEY.arrowDown);
  await waitFor(async () => (await selectedName()) !== null, { what: "a selected result" });
  const first = await selectedName();
  await press(KEY.arrowRight);
  await waitFor(async () => (await selectedName()) !== first, { what: "the selection to move right" });
  const second = await selectedName();
  assert.deepEqual([first, second].sort(), ["Cancel Confirmation", "Pricing Modal"]);
  await page.screenshot("result-selected");

  await press(KEY.enter);
  await page.find(`//*[@role='dialog' and @aria-label='${second}']`);
  await page.screenshot("preview-from-keyboard");
  await press(KEY.escape);
  await waitFor(async () => (await session.execute("return document.querySelector('[role=dialog]') === null")), {
    what: "the preview to close",
  });
  assert.equal(await session.execute("return document.querySelector('input[aria-label=\"Search designs\"]').value"), "subscription");

  const opened = journey.opened().length;
  await press(KEY.control, KEY.enter);
  const link = await journey.nextOpened(opened);
  assert.match(link, /^https:\/\/www\.figma\.com\/file\/.*node-id=/);

  await press("?");
  await page.waitForText("Keyboard shortcuts");
  await page.screenshot("shortcut-sheet");
  await press(KEY.escape);
  await press(KEY.escape);
  await waitFor(async () => (await session.execute("return document.querySelector('input[aria-label=\"Search designs\"]').value")) === "", {
    what: "Escape to clear the search",
  });
});
