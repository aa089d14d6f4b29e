// Everything a real-app journey needs: the fake Figma service, a browser that only records the
// links it is handed, and WebKitWebDriver launching tessary against them.
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startFakeFigma } from "../../../tools/fake-figma/server.mjs";
import { repoRoot, startDriver, tempHome, waitFor } from "./webdriver.mjs";

export const clientId = "AbCdEfGhIjKlMnOpQrStUv";
export const clientSecret = "s3cr3tS3CR3Ts3cr3tS3CR3Ts3cr3tS3CR3Tabcd";
export const fixtures = process.env.TESSARY_FIGMA_FIXTURES ?? join(repoRoot, "..", "shared", "fixtures", "figma");

/** `oauthApp: false` starts the app as a build without a Figma OAuth app. */
export async function startJourney({ oauthApp = true, env = {} } = {}) {
  const home = process.env.HOME && process.env.TESSARY_KEEP_HOME ? process.env.HOME : tempHome();
  const fake = await startFakeFigma({ port: 0, files: [fixtures], clientId, clientSecret });
  const browserLog = join(home, "browser.log");
  writeFileSync(browserLog, "");
  const driver = await startDriver({
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    TESSARY_FIGMA_API_BASE: fake.url,
    TESSARY_FIGMA_OAUTH_URL: `${fake.url}/oauth`,
    TESSARY_FIGMA_CLIENT_ID: oauthApp ? clientId : "",
    TESSARY_FIGMA_CLIENT_SECRET: oauthApp ? clientSecret : "",
    BROWSER: join(repoRoot, "tests", "e2e", "support", "record-browser.sh"),
    TESSARY_TEST_BROWSER_LOG: browserLog,
    ...env,
  });
  const opened = () => (existsSync(browserLog) ? readFileSync(browserLog, "utf8").split("\n").filter(Boolean) : []);
  return {
    home,
    fake,
    driver,
    /** Links handed to the system browser so far. */
    opened,
    /** Waits for the next link the app hands to the browser. */
    async nextOpened(after) {
      return waitFor(() => opened()[after], { what: "a link handed to the browser" });
    },
    /** Plays the browser for an authorization address: the fake approves and redirects to the callback. */
    async approveLogin(authUrl) {
      const consent = await fetch(authUrl, { redirect: "manual" });
      const callback = consent.headers.get("location");
      const page = await fetch(callback);
      return { status: page.status, text: await page.text() };
    },
    /** A control request to the fake Figma; fails the test unless it answers 200. */
    async control(path, body) {
      const response = await fetch(`${fake.url}/__control/${path}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body ?? {}),
      });
      if (response.status !== 200) throw new Error(`fake Figma ${path}: ${response.status} ${await response.text()}`);
    },
    /** The rows a query gives on the app's library file, as objects. */
    sql(query) {
      const database = join(home, ".config", "app.tessary.desktop", "tessary-desktop.db");
      return JSON.parse(execFileSync("sqlite3", ["-json", database, query], { maxBuffer: 1 << 28 }).toString().trim() || "[]");
    },
    async stop() {
      await driver.stop();
      await fake.close();
    },
  };
}
