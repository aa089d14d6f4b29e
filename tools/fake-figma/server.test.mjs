// The fake Figma service's behaviour: content, OAuth, scripted faults and the control API.

import { test, describe, before, after, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startFakeFigma } from "./server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = process.env.TESSARY_FIGMA_FIXTURES ?? join(here, "..", "..", "..", "shared", "fixtures", "figma");
const CLIENT_ID = "AbCdEfGhIjKlMnOpQrStUv";
const CLIENT_SECRET = "0123456789abcdefghijABCDEFGHIJ0123456789";
const REDIRECT = "http://127.0.0.1:8787/api/auth/figma/callback";

let fake;
before(async () => {
  fake = await startFakeFigma({ files: [fixtures], clientId: CLIENT_ID, clientSecret: CLIENT_SECRET });
});
after(() => fake.close());
beforeEach(() => control("POST", "/__control/reset"));

async function control(method, path, value) {
  const response = await fetch(fake.url + path, { method, body: value === undefined ? undefined : JSON.stringify(value) });
  return response.json();
}

async function api(path, token = "figu_test") {
  const response = await fetch(fake.url + path, { headers: token ? { Authorization: `Bearer ${token}` } : {} });
  const text = await response.text();
  let body = text;
  try {
    body = JSON.parse(text);
  } catch {}
  return { status: response.status, headers: response.headers, body };
}

function basic(id, secret) {
  return `Basic ${Buffer.from(`${id}:${secret}`).toString("base64")}`;
}

function refresh(refreshToken, auth = basic(CLIENT_ID, CLIENT_SECRET)) {
  return fetch(`${fake.url}/v1/oauth/refresh`, {
    method: "POST",
    headers: { Authorization: auth, "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ refresh_token: refreshToken }).toString(),
  }).then(async (r) => ({ status: r.status, body: await r.json() }));
}

async function authorize(state = "tessary-1") {
  const query = new URLSearchParams({ client_id: CLIENT_ID, redirect_uri: REDIRECT, scope: "current_user:read", state, response_type: "code" });
  const response = await fetch(`${fake.url}/oauth?${query}`, { redirect: "manual" });
  return { status: response.status, location: response.headers.get("location") };
}

function exchange(code, { auth = basic(CLIENT_ID, CLIENT_SECRET), redirect = REDIRECT, grant = "authorization_code" } = {}) {
  return fetch(`${fake.url}/v1/oauth/token`, {
    method: "POST",
    headers: { Authorization: auth, "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams({ redirect_uri: redirect, code, grant_type: grant }).toString(),
  }).then(async (r) => ({ status: r.status, body: await r.json() }));
}

describe("command line", () => {
  test("prints the port first and serves on it", async () => {
    const child = spawn(process.execPath, [join(here, "server.mjs"), "--port", "0", "--files", fixtures], { stdio: ["ignore", "pipe", "inherit"] });
    try {
      const lines = createInterface({ input: child.stdout });
      const [first] = await once(lines, "line");
      assert.match(first, /^[0-9]+$/);
      const response = await fetch(`http://127.0.0.1:${first}/v1/files/govuk-tag-node`, { headers: { Authorization: "Bearer t" } });
      assert.equal(response.status, 200);
      assert.equal((await response.json()).name, "Tag");
    } finally {
      child.kill("SIGTERM");
      await once(child, "exit");
    }
  });

  test("refuses an unknown option", async () => {
    const child = spawn(process.execPath, [join(here, "server.mjs"), "--bogus"], { stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    const [code] = await once(child, "exit");
    assert.equal(code, 2);
    assert.match(stderr, /unknown option --bogus/);
  });
});

describe("files", () => {
  test("a whole file is served by its name as key", async () => {
    const { status, body, headers } = await api("/v1/files/design-tokens-file");
    assert.equal(status, 200);
    assert.equal(headers.get("content-type"), "application/json; charset=utf-8");
    assert.equal(body.name, "Design Tokens for Figma");
    assert.deepEqual(body.document.children.map((p) => p.name), ["Intro & examples", "Testing Valid & Invalid Tokens"]);
    assert.equal(body.document.children[0].children.length, 40);
  });

  test("depth cuts the tree and leaves children empty at the cut, as Figma does", async () => {
    const pages = (await api("/v1/files/design-tokens-file?depth=1")).body.document.children;
    assert.equal(pages.length, 2);
    assert.ok(pages.every((page) => Array.isArray(page.children) && page.children.length === 0));
    const frames = (await api("/v1/files/design-tokens-file?depth=2")).body.document.children[0].children;
    assert.equal(frames.length, 40);
    assert.ok(frames.every((frame) => !frame.children || frame.children.length === 0));
    assert.equal((await api("/v1/files/design-tokens-file?depth=0")).status, 400);
    assert.equal((await api("/v1/files/design-tokens-file?depth=x")).status, 400);
  });

  test("node answers become files: a page stands alone, other nodes get a page", async () => {
    const page = (await api("/v1/files/govuk-get-started-page-node")).body;
    assert.deepEqual(page.document.children.map((p) => [p.type, p.id]), [["CANVAS", "23:233"]]);
    const set = (await api("/v1/files/govuk-header-node")).body;
    assert.equal(set.document.children[0].type, "CANVAS");
    assert.deepEqual(set.document.children[0].children.map((n) => [n.type, n.id]), [["COMPONENT_SET", "20226:12488"]]);
    assert.equal(set.name, "Header");
    assert.match(set.version, /^[0-9]+$/);
  });

  test("unknown keys, and keys that try to leave the folder, are not found", async () => {
    assert.equal((await api("/v1/files/NoSuchKey")).status, 404);
    assert.equal((await api("/v1/files/..%2Ffixtures%2Ffigma%2Fdesign-tokens-file")).status, 404);
  });

  test("nodes are served out of a file, counted in depth from each node", async () => {
    const { status, body } = await api("/v1/files/govuk-get-started-page-node/nodes?ids=23%3A233%2C756%3A127%2C9%3A9&depth=1");
    assert.equal(status, 200);
    assert.deepEqual(Object.keys(body.nodes), ["23:233", "756:127", "9:9"]);
    const pageNode = body.nodes["23:233"].document;
    assert.equal(pageNode.type, "CANVAS");
    assert.deepEqual(pageNode.children.map((n) => n.id), ["756:127", "20128:12905"]);
    assert.ok(pageNode.children.every((n) => !n.children || n.children.length === 0));
    assert.equal(body.nodes["9:9"], null);
    assert.deepEqual(Object.keys(body.nodes["756:127"]).sort(), ["componentSets", "components", "document", "schemaVersion", "styles"]);
    assert.equal((await api("/v1/files/govuk-get-started-page-node/nodes?ids=&depth=1")).status, 400);
  });

  test("generated files are served and listed", async () => {
    const added = await control("POST", "/__control/files", { key: "GenKey1", generate: { name: "Big file", pages: 2, framesPerPage: 25 } });
    assert.equal(added.ok, true);
    const file = (await api("/v1/files/GenKey1")).body;
    assert.equal(file.name, "Big file");
    assert.equal(file.document.children[1].children.length, 25);
    assert.deepEqual(file.document.children[0].children[0].absoluteBoundingBox, { x: 0, y: 0, width: 1440, height: 900 });
    const files = (await api("/v1/projects/1001/files")).body.files.map((f) => f.key);
    assert.ok(files.includes("GenKey1") && files.includes("design-tokens-file"));
    const own = { document: { id: "0:0", name: "Document", type: "DOCUMENT", children: [] }, name: "Own" };
    await control("POST", "/__control/files", { key: "OwnKey", file: own });
    assert.equal((await api("/v1/files/OwnKey")).body.name, "Own");
    assert.equal((await control("POST", "/__control/files", { key: "../x", generate: {} })).ok, false);
  });

  test("an edit renames nodes and gives the file a new version and modified time, which meta tells", async () => {
    await control("POST", "/__control/files", { key: "EditKey", generate: { pages: 1, framesPerPage: 2 } });
    const before = (await api("/v1/files/EditKey/meta")).body.file;
    assert.equal(before.last_touched_at, "2024-05-01T12:00:00Z");
    const edited = await control("POST", "/__control/edit", { key: "EditKey", rename: { "1:1": "Renamed" } });
    assert.equal(edited.ok, true);
    const after = (await api("/v1/files/EditKey/meta")).body.file;
    assert.notEqual(after.version, before.version);
    assert.ok(Date.parse(after.last_touched_at) > Date.parse(before.last_touched_at));
    assert.equal((await api("/v1/files/EditKey")).body.document.children[0].children[0].name, "Renamed");
    assert.equal((await control("POST", "/__control/edit", { key: "EditKey", rename: { "9:9": "x" } })).ok, false);
    assert.equal((await control("POST", "/__control/edit", { key: "NoSuchKey" })).ok, false);
    assert.equal((await api("/v1/files/NoSuchKey/meta")).status, 404);
  });

  test("images link to pictures the service serves itself", async () => {
    const { body } = await api("/v1/images/govuk-tag-node?ids=147:17,147:16,9:9&format=jpg&scale=0.5");
    assert.equal(body.err, null);
    assert.equal(body.images["9:9"], null);
    const link = body.images["147:17"];
    assert.ok(link.startsWith(fake.url));
    const picture = await fetch(link);
    assert.equal(picture.status, 200);
    assert.equal(picture.headers.get("content-type"), "image/png");
    const bytes = Buffer.from(await picture.arrayBuffer());
    assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.notEqual(link, body.images["147:16"]);
  });

  test("the API wants a bearer token", async () => {
    for (const token of [null, ""]) {
      const { status, body } = await api("/v1/me", token);
      assert.equal(status, 403);
      assert.deepEqual(body, { status: 403, err: "Invalid token" });
    }
    assert.equal((await api("/v1/me")).body.email, "designer@example.com");
  });

  test("teams and projects follow a layout of the test's own", async () => {
    assert.deepEqual((await api("/v1/teams/55555555/projects")).body.projects, [{ id: "1001", name: "Design files" }]);
    await control("POST", "/__control/teams", {
      teams: { 12345678: { name: "Acme", projects: [{ id: 7, name: "Web", files: ["govuk-tag-node"] }] } },
    });
    assert.deepEqual((await api("/v1/teams/12345678/projects")).body, { name: "Acme", projects: [{ id: "7", name: "Web" }] });
    assert.equal((await api("/v1/teams/1/projects")).status, 404);
    const files = (await api("/v1/projects/7/files")).body;
    assert.equal(files.name, "Web");
    assert.deepEqual(files.files.map((f) => [f.key, f.name]), [["govuk-tag-node", "Tag"]]);
  });
});

describe("OAuth", () => {
  test("the consent page sends the browser back with a code and the state", async () => {
    const { status, location } = await authorize("tessary-42");
    assert.equal(status, 302);
    const back = new URL(location);
    assert.equal(`${back.origin}${back.pathname}`, REDIRECT);
    assert.equal(back.searchParams.get("state"), "tessary-42");
    assert.match(back.searchParams.get("code"), /^fake-code-/);
  });

  test("a code is exchanged once for a token object", async () => {
    const code = new URL((await authorize()).location).searchParams.get("code");
    const first = await exchange(code);
    assert.equal(first.status, 200);
    assert.match(first.body.access_token, /^figu_fake_/);
    assert.equal(typeof first.body.refresh_token, "string");
    assert.equal(first.body.expires_in, 7776000);
    assert.equal((await exchange(code)).status, 400);
    // The token works on the API.
    assert.equal((await api("/v1/me", first.body.access_token)).status, 200);
  });

  test("the token endpoint checks credentials and form", async () => {
    const code = () => authorize().then((r) => new URL(r.location).searchParams.get("code"));
    const cases = [
      [{ auth: basic("WrongClientId000000000", CLIENT_SECRET) }, "OAuth app with client id WrongClientId000000000 doesn't exist"],
      [{ auth: basic(CLIENT_ID, "wrong") }, "Invalid client secret"],
      [{ auth: "Bearer x" }, "Missing client credentials"],
      [{ redirect: "http://127.0.0.1:9999/elsewhere" }, "Invalid redirect_uri"],
      [{ grant: "refresh_token" }, "Invalid grant_type"],
    ];
    for (const [options, message] of cases) {
      const { status, body } = await exchange(await code(), options);
      assert.equal(status, 400);
      assert.deepEqual(body, { error: true, status: 400, message });
    }
    assert.equal((await exchange("")).body.message, "Invalid code");
  });

  test("personal access tokens are accepted in X-Figma-Token only when the test lists them", async () => {
    const personal = (token) => fetch(`${fake.url}/v1/me`, { headers: { "X-Figma-Token": token } }).then(async (r) => ({ status: r.status, body: await r.json() }));
    assert.deepEqual(await personal("figd_known"), { status: 403, body: { status: 403, err: "Invalid token" } });
    await control("POST", "/__control/tokens", { personal: ["figd_known"] });
    assert.equal((await personal("figd_known")).body.email, "designer@example.com");
    assert.equal((await personal("figd_other")).status, 403);
    // A personal token is not a bearer token.
    assert.equal((await api("/v1/me", "figd_known")).status, 200);
    assert.equal((await control("POST", "/__control/tokens", { personal: "figd_known" })).ok, false);
  });

  test("issued tokens expire and are refreshed with the refresh token", async () => {
    await control("POST", "/__control/tokens", { expiresIn: 60 });
    const code = new URL((await authorize()).location).searchParams.get("code");
    const issued = (await exchange(code)).body;
    assert.equal(issued.expires_in, 60);
    assert.equal((await api("/v1/me", issued.access_token)).status, 200);
    await control("POST", "/__control/tokens", { expireNow: true });
    assert.deepEqual((await api("/v1/me", issued.access_token)).body, { status: 403, err: "Token expired" });

    const refreshed = await refresh(issued.refresh_token);
    assert.equal(refreshed.status, 200);
    assert.deepEqual(Object.keys(refreshed.body).sort(), ["access_token", "expires_in"]);
    assert.notEqual(refreshed.body.access_token, issued.access_token);
    assert.equal((await api("/v1/me", refreshed.body.access_token)).status, 200);

    const refusals = [
      [refresh("figur_unknown"), "Invalid refresh token"],
      [refresh(issued.refresh_token, basic(CLIENT_ID, "wrong")), "Invalid client secret"],
    ];
    for (const [answer, message] of refusals) assert.deepEqual((await answer).body, { error: true, status: 400, message });
    await control("POST", "/__control/tokens", { refreshFails: true });
    assert.equal((await refresh(issued.refresh_token)).body.message, "Invalid refresh token");
  });

  test("the consent page refuses an unknown client", async () => {
    const response = await fetch(`${fake.url}/oauth?client_id=nope&redirect_uri=${encodeURIComponent(REDIRECT)}&state=s&response_type=code`, { redirect: "manual" });
    assert.equal(response.status, 400);
    assert.match(await response.text(), /doesn't exist/);
  });
});

describe("scripted faults", () => {
  test("rate limiting with Figma's headers, a given number of times", async () => {
    await control("POST", "/__control/faults", {
      faults: [{ match: "^/v1/files/", kind: "rate-limit", retryAfter: 396, planTier: "starter", rateLimitType: "low", upgradeLink: "https://www.figma.com/pricing", times: 2 }],
    });
    for (let i = 0; i < 2; i++) {
      const { status, headers, body } = await api("/v1/files/govuk-tag-node");
      assert.equal(status, 429);
      assert.equal(headers.get("retry-after"), "396");
      assert.equal(headers.get("x-figma-plan-tier"), "starter");
      assert.equal(headers.get("x-figma-rate-limit-type"), "low");
      assert.equal(headers.get("x-figma-upgrade-link"), "https://www.figma.com/pricing");
      assert.deepEqual(body, { status: 429, err: "Rate limit exceeded" });
    }
    assert.equal((await api("/v1/files/govuk-tag-node")).status, 200);
    // Paths the pattern does not match were never affected.
    assert.equal((await api("/v1/me")).status, 200);
  });

  test("request too large, server error and a raw answer of the test's own", async () => {
    await control("POST", "/__control/faults", [
      { match: "depth=", kind: "server-error" },
      { match: "^/v1/files/[^/?]+$", kind: "too-large" },
      { match: "^/v1/me", status: 401, body: "plain words", headers: { "X-Extra": "1" } },
    ]);
    assert.deepEqual((await api("/v1/files/govuk-tag-node")).body, { status: 400, err: "Request too large" });
    assert.deepEqual((await api("/v1/files/govuk-tag-node?depth=1")).body, { status: 500, err: "Internal server error" });
    const me = await api("/v1/me");
    assert.equal(me.status, 401);
    assert.equal(me.body, "plain words");
    assert.equal(me.headers.get("x-extra"), "1");
  });

  test("render time-outs only for batches of at least minIds", async () => {
    await control("POST", "/__control/faults", [{ match: "^/v1/images/", kind: "render-timeout", minIds: 3 }]);
    const big = await api("/v1/images/govuk-tag-node?ids=147:17,147:16,147:14&format=jpg&scale=1");
    assert.equal(big.status, 400);
    assert.match(big.body.err, /^Render timeout/);
    const small = await api("/v1/images/govuk-tag-node?ids=147:17,147:16&format=jpg&scale=1");
    assert.equal(small.status, 200);
  });

  test("a stall holds the answer, then answers normally", async () => {
    await control("POST", "/__control/faults", [{ match: "^/v1/me", kind: "stall", stallMs: 300, times: 1 }]);
    const started = Date.now();
    const { status } = await api("/v1/me");
    assert.equal(status, 200);
    assert.ok(Date.now() - started >= 250);
  });

  test("an endless stall is released by a reset; a stalled body never completes", async () => {
    await control("POST", "/__control/faults", [{ match: "^/v1/files/", kind: "stall" }]);
    const pending = fetch(`${fake.url}/v1/files/govuk-tag-node`, { headers: { Authorization: "Bearer t" } });
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.equal(fake.state.stalled.size, 1);
    await control("POST", "/__control/reset");
    await assert.rejects(pending);

    await control("POST", "/__control/faults", [{ match: "^/v1/files/", kind: "stall-body", stallMs: 100 }]);
    const response = await fetch(`${fake.url}/v1/files/govuk-tag-node`, { headers: { Authorization: "Bearer t" } });
    assert.equal(response.status, 200);
    await assert.rejects(response.text());
  });

  test("faults are checked when set, and can be appended", async () => {
    assert.equal((await control("POST", "/__control/faults", [{ kind: "nonsense" }])).ok, false);
    assert.equal((await control("POST", "/__control/faults", [{ match: "(" }])).ok, false);
    await control("POST", "/__control/faults", [{ match: "^/v1/me", kind: "server-error" }]);
    await control("POST", "/__control/faults", { append: true, faults: [{ match: "^/v1/teams/", kind: "server-error" }] });
    assert.equal((await api("/v1/me")).status, 500);
    assert.equal((await api("/v1/teams/1/projects")).status, 500);
  });
});

describe("control API", () => {
  test("requests are recorded with their headers and bodies", async () => {
    await api("/v1/files/govuk-tag-node/nodes?ids=147%3A17&depth=1", "figu_seen");
    const code = new URL((await authorize()).location).searchParams.get("code");
    await exchange(code);
    const seen = await control("GET", "/__control/requests");
    assert.equal(seen.length, 3);
    assert.equal(seen[0].method, "GET");
    assert.equal(seen[0].target, "/v1/files/govuk-tag-node/nodes?ids=147%3A17&depth=1");
    assert.equal(seen[0].path, "/v1/files/govuk-tag-node/nodes");
    assert.deepEqual(seen[0].query, { ids: "147:17", depth: "1" });
    assert.equal(seen[0].headers.authorization, "Bearer figu_seen");
    assert.equal(seen[1].path, "/oauth");
    assert.equal(seen[2].method, "POST");
    assert.equal(seen[2].body, `redirect_uri=${encodeURIComponent(REDIRECT)}&code=${code}&grant_type=authorization_code`);
  });

  test("reset forgets requests, faults and generated files", async () => {
    await control("POST", "/__control/files", { key: "Temp1", generate: {} });
    await control("POST", "/__control/faults", [{ kind: "server-error" }]);
    await control("POST", "/__control/reset");
    assert.deepEqual(await control("GET", "/__control/requests"), []);
    assert.equal((await api("/v1/files/Temp1")).status, 404);
    assert.equal((await api("/v1/me")).status, 200);
  });
});
