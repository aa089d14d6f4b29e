// The real app over a library file it cannot open: a damaged file is kept aside, never deleted,
// and a fresh library takes its place when the designer asks; a file from a newer version is
// refused and left as it is. Screenshots go to build/e2e-artifacts/library-file/.
import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openSession, pageOf, removeTempHome, repoRoot, startDriver, tempHome } from "./support/webdriver.mjs";

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "library-file");
let running;

afterEach(async () => {
  await running?.session.close().catch(() => {});
  await running?.driver.stop();
  removeTempHome(running.home);
  running = undefined;
});

/** The app on a home whose library file the test has put in place. */
async function appWith(prepare) {
  const home = tempHome();
  const folder = join(home, ".config", "app.tessary.desktop");
  mkdirSync(folder, { recursive: true });
  prepare(join(folder, "tessary-desktop.db"));
  const driver = await startDriver({ HOME: home, XDG_CONFIG_HOME: join(home, ".config") });
  const session = await openSession(driver);
  running = { home, driver, session };
  return { folder, page: pageOf(session, { artifacts }) };
}

test("a damaged library is kept aside and a fresh one started when asked", async () => {
  const garbage = Buffer.concat([Buffer.from("not a library at all\n"), Buffer.alloc(8192, 0xa5)]);
  const { folder, page } = await appWith((file) => writeFileSync(file, garbage));
  await page.waitForText("Your library file is damaged");
  const kept = readdirSync(folder).filter((name) => /^tessary-desktop\.damaged-.*\.db$/.test(name));
  assert.equal(kept.length, 1);
  assert.deepEqual(readFileSync(join(folder, kept[0])), garbage);
  await page.waitForText(kept[0]);
  await page.screenshot("damaged");

  await page.click("Start a fresh library");
  await page.waitForText("Create your Tessary account");
  await page.click("Explore the sample library");
  await page.waitForText("Pelura Mobile App");
  assert.deepEqual(readFileSync(join(folder, kept[0])), garbage, "the kept file is never touched");
});

test("a library from a newer version is refused and left as it is", async () => {
  let before;
  const { folder, page } = await appWith((file) => {
    execFileSync("sqlite3", [
      file,
      "CREATE TABLE _tessary_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, kind TEXT NOT NULL, applied_at TEXT NOT NULL);" +
        "INSERT INTO _tessary_migrations VALUES (999, 'from the future', 'up', '2030-01-01');",
    ]);
    before = readFileSync(file);
  });
  const file = join(folder, "tessary-desktop.db");
  await page.waitForText("This library is from a newer Tessary");
  await page.waitForText("update Tessary to open it");
  await page.screenshot("newer");
  assert.equal((await page.bodyText()).includes("Start a fresh library"), false);
  assert.deepEqual(readFileSync(file), before);
});
