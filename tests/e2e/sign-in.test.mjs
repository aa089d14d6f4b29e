// The ways in besides the browser login, in the real app: a personal access token in a build
// without a Figma OAuth app (refused, accepted, kept over a restart), the sample library with no
// Figma at all, and an OAuth sign-in whose token expires while the app runs. Screenshots go to
// build/e2e-artifacts/sign-in/.
import { test, after, describe } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { startJourney } from "./support/journey.mjs";
import { openSession, pageOf, repoRoot, waitFor } from "./support/webdriver.mjs";

const artifacts = join(process.env.TESSARY_ARTIFACTS ?? join(repoRoot, "build", "e2e-artifacts"), "sign-in");
const TOKEN = "figd_e2e-personal-token-1234567890";
const EXPIRED = "Your Figma sign-in has expired. Sign in again.";

let journey;
let session;
let page;

after(async () => {
  await session?.close().catch(() => {});
  await journey?.stop();
});

async function begin(options) {
  await session?.close().catch(() => {});
  await journey?.stop();
  journey = await startJourney(options);
  await open();
}

async function open() {
  session = await openSession(journey.driver, { args: ["--allow-loopback-links"] });
  page = pageOf(session, { artifacts });
}

async function restart() {
  await session.close();
  await open();
}

async function control(path, body) {
  const response = await fetch(`${journey.fake.url}/__control/${path}`, { method: "POST", body: JSON.stringify(body ?? {}) });
  assert.equal(response.status, 200, await response.text());
}

async function figmaRequests() {
  return (await fetch(`${journey.fake.url}/__control/requests`)).json();
}

/** The login items in the secret service, each as its secret text. */
function storedSecrets() {
  let out = "";
  try {
    out = execFileSync("secret-tool", ["search", "--all", "--unlock", "service", "tessary-desktop-auth"], {
      stdio: ["ignore", "pipe", "pipe"],
    }).toString();
  } catch (error) {
    out = error.stdout?.toString() ?? "";
  }
  return out
    .split("\n")
    .filter((line) => line.startsWith("secret = "))
    .map((line) => line.slice("secret = ".length));
}

/** Every file under the app's home that holds `text`. */
function filesHolding(text) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const stat = statSync(path, { throwIfNoEntry: false });
      if (!stat) continue;
      if (stat.isDirectory()) walk(path);
      else if (stat.isFile() && readFileSync(path).includes(text)) found.push(path);
    }
  };
  walk(journey.home);
  return found;
}

async function openProfile() {
  await page.click("Home");
  await page.clickXPath("//button[contains(@class,'profile-button')]");
}

describe("a build without a Figma OAuth app", () => {
  test("Continue with Figma says so and offers the token", async () => {
    await begin({ oauthApp: false });
    await page.waitForText("Create your Tessary account");
    const before = journey.opened().length;
    await page.click("Continue with Figma");
    await page.waitForText("This build of Tessary has no Figma app, so it cannot sign in through the browser.");
    await page.find("//form[@aria-label='Use a personal access token']");
    await page.screenshot("no-oauth-app");
    assert.equal(journey.opened().length, before, "no browser is sent to an error page");
  });

  test("a bad token shows the error and stores nothing", async () => {
    await control("tokens", { personal: [TOKEN] });
    await page.type("Personal access token", "figd_not-the-token");
    await page.click("Sign in with token");
    await page.waitForText("Figma did not accept this token.");
    await page.screenshot("token-refused");
    assert.deepEqual(storedSecrets(), []);
    assert.deepEqual(filesHolding("figd_not-the-token"), []);
    const me = (await figmaRequests()).filter((request) => request.path === "/v1/me");
    assert.equal(me.length, 1);
    assert.equal(me[0].headers["x-figma-token"], "figd_not-the-token");
    assert.equal(me[0].headers.authorization, undefined);
  });

  test("a good token reaches the library, reads Figma with X-Figma-Token and survives a restart", async () => {
    const before = (await figmaRequests()).length;
    await page.type("Personal access token", ` ${TOKEN} `);
    await page.click("Sign in with token");
    await page.waitForText("Import by file link", 30000);
    await page.screenshot("token-signed-in");
    const secrets = storedSecrets();
    assert.equal(secrets.length, 1);
    assert.match(secrets[0], /"token_type":"personal"/);
    assert.deepEqual(filesHolding(TOKEN), [], "the token lives only in the secret service");

    await page.type("Figma file link or key", "https://www.figma.com/design/govuk-tag-node/Tag");
    await page.click("Identify file");
    await page.waitForText("Tag /", 60000);

    await restart();
    await page.waitForText("Import file");
    await openProfile();
    await page.waitForText("Connected with Figma as Fake Figma User.", 30000);
    await page.screenshot("token-after-restart");
    // Pictures are fetched by the page from the links Figma gave; only API reads carry the token.
    const since = (await figmaRequests()).slice(before).filter((request) => request.path.startsWith("/v1/"));
    assert.ok(since.some((request) => request.path.startsWith("/v1/files/")));
    for (const request of since) {
      assert.equal(request.headers.authorization, undefined, `${request.path} sent no bearer token`);
      assert.equal(request.headers["x-figma-token"], TOKEN, request.path);
    }
    assert.deepEqual(filesHolding(TOKEN), []);

    await page.click("Sign out");
    await page.waitForText("Create your Tessary account");
    await waitFor(() => storedSecrets().length === 0, { what: "the token to leave the secret service" });
  });
});

describe("the sample library", () => {
  test("opens with no Figma at all, searchable, with the quiet banner", async () => {
    await begin({ oauthApp: false });
    await page.click("Explore the sample library");
    await page.waitForText("Connect Figma to index your own files");
    await page.waitForText("Pelura Mobile App");
    await page.type("Search designs", "pricing");
    await page.waitForText("Pricing Modal");
    await page.screenshot("explore-sample");
    assert.deepEqual(await figmaRequests(), [], "Figma was never asked");

    await restart();
    await page.waitForText("Connect Figma to index your own files");
    await page.click("Connect Figma");
    await page.waitForText("Create your Tessary account");
  });
});

describe("an OAuth sign-in whose token expires while the app runs", () => {
  async function signIn() {
    await page.waitForText("Create your Tessary account");
    const before = journey.opened().length;
    await page.click("Continue with Figma");
    const callback = await journey.approveLogin(await journey.nextOpened(before));
    assert.equal(callback.status, 200);
    await page.waitForText("Import by file link", 30000);
  }

  test("is renewed without the designer noticing", async () => {
    await begin();
    await control("tokens", { expiresIn: 3600 });
    await signIn();
    await control("tokens", { expireNow: true });
    const before = (await figmaRequests()).length;

    await openProfile();
    await page.waitForText("Connected with Figma as Fake Figma User.", 30000);
    // The background check for changes may be the read that meets the expired token first: either
    // way the token is renewed once and the account is then read with the new one.
    const since = (await figmaRequests())
      .slice(before)
      .map((request) => `${request.method} ${request.path}`)
      .filter((line) => line === "GET /v1/me" || line === "POST /v1/oauth/refresh");
    assert.equal(since.filter((line) => line === "POST /v1/oauth/refresh").length, 1, since.join(", "));
    assert.equal(since.at(-1), "GET /v1/me");
    assert.ok(since.indexOf("POST /v1/oauth/refresh") < since.lastIndexOf("GET /v1/me"));
    const body = await page.bodyText();
    assert.ok(!body.includes(EXPIRED), "no message for a renewed sign-in");
    const refresh = (await figmaRequests()).find((request) => request.path === "/v1/oauth/refresh");
    assert.match(refresh.headers.authorization, /^Basic /);
    assert.ok(!filesHolding("figu_fake_").length && !filesHolding("figur_fake_").length, "tokens stay out of files");
  });

  test("a refused renewal says to sign in again, and signing in again works", async () => {
    await control("tokens", { refreshFails: true, expireNow: true });
    await openProfile();
    await page.waitForText(EXPIRED, 30000);
    await page.screenshot("sign-in-expired");
    await page.click("Sign in again");
    await control("tokens", { refreshFails: false });
    await signIn();
    await openProfile();
    await page.waitForText("Connected with Figma as Fake Figma User.", 30000);
    assert.ok(!(await page.bodyText()).includes(EXPIRED));
  });
});
