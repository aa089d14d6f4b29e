#!/usr/bin/env node
// The fake Figma service: Figma's REST endpoints that Tessary uses, its OAuth pages, image
// links it serves itself, and faults scripted by tests through a small control API.
//
//   node tools/fake-figma/server.mjs --port 0 --files ../shared/fixtures/figma \
//        [--files DIR ...] [--client-id ID --client-secret SECRET] [--host 127.0.0.1]
//
// The first line on standard output is the port it listens on. See README.md beside this file.
// The routes stay in this one file, past the usual size, so that every endpoint the app reads
// and every fault a test can script are listed in one place; catalog.mjs holds the data.

import { createServer } from "node:http";
import { randomBytes } from "node:crypto";
import { pathToFileURL } from "node:url";
import { Catalog, generateFile, trimDepth, FIXED_TIME } from "./catalog.mjs";
import { solidPng } from "./png.mjs";

const JSON_TYPE = "application/json; charset=utf-8";

const FAULT_KINDS = {
  "rate-limit": (fault) => ({
    status: 429,
    body: { status: 429, err: "Rate limit exceeded" },
    headers: {
      "Retry-After": String(fault.retryAfter ?? 60),
      ...(fault.planTier !== undefined && { "X-Figma-Plan-Tier": String(fault.planTier) }),
      ...(fault.rateLimitType !== undefined && { "X-Figma-Rate-Limit-Type": String(fault.rateLimitType) }),
      ...(fault.upgradeLink !== undefined && { "X-Figma-Upgrade-Link": String(fault.upgradeLink) }),
    },
  }),
  "too-large": () => ({ status: 400, body: { status: 400, err: "Request too large" } }),
  "server-error": () => ({ status: 500, body: { status: 500, err: "Internal server error" } }),
  "render-timeout": () => ({
    status: 400,
    body: { status: 400, err: "Render timeout, try requesting fewer or smaller images" },
  }),
  response: () => ({ status: 200, body: {} }),
};

function parseArgs(argv) {
  const options = { port: 0, host: "127.0.0.1", files: [], clientId: "", clientSecret: "" };
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${name} needs a value`);
      return argv[++i];
    };
    if (name === "--port") options.port = Number(value());
    else if (name === "--host") options.host = value();
    else if (name === "--files") options.files.push(value());
    else if (name === "--client-id") options.clientId = value();
    else if (name === "--client-secret") options.clientSecret = value();
    else if (name === "--help" || name === "-h") options.help = true;
    else throw new Error(`unknown option ${name}`);
  }
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
    throw new Error("--port must be a port number (0 picks a free one)");
  }
  return options;
}

function sendJson(response, status, value, headers = {}) {
  const body = typeof value === "string" ? value : JSON.stringify(value);
  response.writeHead(status, { "Content-Type": JSON_TYPE, "Content-Length": Buffer.byteLength(body), ...headers });
  response.end(body);
}

function sendFigmaError(response, status, err, headers = {}) {
  sendJson(response, status, { status, err }, headers);
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    request.on("error", reject);
  });
}

function idsOf(url) {
  const ids = url.searchParams.get("ids");
  return ids === null || ids === "" ? [] : ids.split(",");
}

// depth query: absent gives undefined; anything but a positive integer is refused.
function depthOf(url) {
  const text = url.searchParams.get("depth");
  if (text === null) return { depth: undefined };
  if (!/^[0-9]+$/.test(text) || Number(text) < 1) return { error: "Invalid depth, must be a positive integer" };
  return { depth: Number(text) };
}

const DEFAULT_EXPIRES_IN = 7776000; // Figma's OAuth tokens last 90 days

export async function startFakeFigma({ port = 0, host = "127.0.0.1", files = [], clientId = "", clientSecret = "" } = {}) {
  const catalog = new Catalog(files);
  const state = {
    faults: [],
    requests: [],
    codes: new Map(), // authorization code -> redirect_uri it was issued for
    stalled: new Set(), // responses held open by "stall" faults
    personal: new Set(), // personal access tokens Figma accepts in X-Figma-Token
    issued: new Map(), // OAuth access token -> the time (ms) it expires
    refreshTokens: new Set(),
    expiresIn: DEFAULT_EXPIRES_IN,
    refreshFails: false,
  };
  let baseUrl = "";

  function resetState() {
    state.faults = [];
    state.requests = [];
    state.codes.clear();
    state.personal.clear();
    state.issued.clear();
    state.refreshTokens.clear();
    state.expiresIn = DEFAULT_EXPIRES_IN;
    state.refreshFails = false;
    for (const response of state.stalled) response.destroy();
    state.stalled.clear();
    catalog.reset();
  }

  function takeFault(request, url) {
    const target = request.url;
    for (const fault of state.faults) {
      if (fault.times !== undefined && fault.times <= 0) continue;
      if (fault.method && fault.method.toUpperCase() !== request.method) continue;
      if (fault.match && !new RegExp(fault.match).test(target)) continue;
      if (fault.minIds !== undefined && idsOf(url).length < fault.minIds) continue;
      if (fault.times !== undefined) fault.times -= 1;
      return fault;
    }
    return null;
  }

  function hold(response) {
    state.stalled.add(response);
    response.on("close", () => state.stalled.delete(response));
  }

  // Answers a fault; gives false when the request should go on to its normal answer.
  async function applyFault(fault, response) {
    if (fault.kind === "stall" || fault.kind === "stall-body") {
      if (fault.kind === "stall-body") {
        response.writeHead(200, { "Content-Type": JSON_TYPE, "Content-Length": 1000 });
        response.write('{"partial":');
      }
      hold(response);
      if (fault.stallMs === undefined) return true; // held until reset, close or the client gives up
      await new Promise((resolve) => setTimeout(resolve, fault.stallMs));
      state.stalled.delete(response);
      if (fault.kind === "stall-body") {
        response.destroy();
        return true;
      }
      if (fault.status === undefined) return false;
    }
    const base = (FAULT_KINDS[fault.kind] ?? FAULT_KINDS.response)(fault);
    const status = fault.status ?? base.status;
    const body = fault.body ?? base.body;
    const headers = { ...base.headers, ...fault.headers };
    if (typeof body === "string") {
      response.writeHead(status, { "Content-Type": "text/plain; charset=utf-8", ...headers });
      response.end(body);
    } else {
      sendJson(response, status, body, headers);
    }
    return true;
  }

  function fileHeader(file) {
    return {
      name: file.name,
      role: file.role ?? "viewer",
      lastModified: file.lastModified ?? FIXED_TIME,
      editorType: file.editorType ?? "figma",
      thumbnailUrl: file.thumbnailUrl ?? "",
      version: file.version,
    };
  }

  function fileListEntry(key) {
    const entry = catalog.lookup(key);
    return {
      key,
      name: entry?.file.name ?? key,
      thumbnail_url: `${baseUrl}/__images/${encodeURIComponent(key)}/cover.png`,
      last_modified: entry?.file.lastModified ?? FIXED_TIME,
    };
  }

  // The REST endpoints, after the bearer token has been checked.
  function answerApi(url, response) {
    const path = url.pathname;
    let match;
    if (path === "/v1/me") {
      return sendJson(response, 200, { id: "1234567890", handle: "Fake Figma User", img_url: `${baseUrl}/__images/me/avatar.png`, email: "designer@example.com" });
    }
    if ((match = path.match(/^\/v1\/files\/([^/]+)$/))) {
      const entry = catalog.lookup(decodeURIComponent(match[1]));
      if (!entry) return sendFigmaError(response, 404, "Not found");
      const { depth, error } = depthOf(url);
      if (error) return sendFigmaError(response, 400, error);
      const { file } = entry;
      // Figma's own picture of the file, served here as its renders are.
      const thumbnailUrl = `${baseUrl}/__images/${encodeURIComponent(entry.key ?? decodeURIComponent(match[1]))}/cover.png`;
      return sendJson(response, 200, { ...file, thumbnailUrl, document: trimDepth(file.document, depth) });
    }
    if ((match = path.match(/^\/v1\/files\/([^/]+)\/meta$/))) {
      const key = decodeURIComponent(match[1]);
      const entry = catalog.lookup(key);
      if (!entry) return sendFigmaError(response, 404, "Not found");
      const { file } = entry;
      const owner = { id: "1234567890", handle: "Fake Figma User", img_url: `${baseUrl}/__images/me/avatar.png` };
      return sendJson(response, 200, {
        file: {
          name: file.name,
          folder_name: "Drafts",
          last_touched_at: file.lastModified,
          creator: owner,
          last_touched_by: owner,
          thumbnail_url: file.thumbnailUrl ?? "",
          editorType: file.editorType ?? "figma",
          role: file.role ?? "viewer",
          link_access: file.linkAccess ?? "view",
          url: `https://www.figma.com/design/${encodeURIComponent(key)}`,
          version: file.version,
        },
      });
    }
    if ((match = path.match(/^\/v1\/files\/([^/]+)\/nodes$/))) {
      const entry = catalog.lookup(decodeURIComponent(match[1]));
      if (!entry) return sendFigmaError(response, 404, "Not found");
      const ids = idsOf(url);
      if (ids.length === 0) return sendFigmaError(response, 400, "Missing ids parameter");
      const { depth, error } = depthOf(url);
      if (error) return sendFigmaError(response, 400, error);
      const nodes = {};
      for (const id of ids) {
        const node = entry.nodes.get(id);
        nodes[id] = node
          ? { document: trimDepth(node, depth), components: {}, componentSets: {}, schemaVersion: 0, styles: {} }
          : null;
      }
      return sendJson(response, 200, { ...fileHeader(entry.file), nodes });
    }
    if ((match = path.match(/^\/v1\/images\/([^/]+)$/))) {
      const key = decodeURIComponent(match[1]);
      const entry = catalog.lookup(key);
      if (!entry) return sendFigmaError(response, 404, "Not found");
      const ids = idsOf(url);
      if (ids.length === 0) return sendFigmaError(response, 400, "Missing ids parameter");
      const scale = url.searchParams.get("scale") ?? "1";
      const format = url.searchParams.get("format") ?? "png";
      const images = {};
      for (const id of ids) {
        images[id] = entry.nodes.has(id)
          ? `${baseUrl}/__images/${encodeURIComponent(key)}/${encodeURIComponent(id)}.png?format=${encodeURIComponent(format)}&scale=${encodeURIComponent(scale)}`
          : null;
      }
      return sendJson(response, 200, { err: null, images });
    }
    if ((match = path.match(/^\/v1\/teams\/([^/]+)\/projects$/))) {
      const team = catalog.team(decodeURIComponent(match[1]));
      if (!team) return sendFigmaError(response, 404, "Not found");
      return sendJson(response, 200, { name: team.name, projects: team.projects.map((p) => ({ id: String(p.id), name: p.name })) });
    }
    if ((match = path.match(/^\/v1\/projects\/([^/]+)\/files$/))) {
      const project = catalog.project(decodeURIComponent(match[1]));
      if (!project) return sendFigmaError(response, 404, "Not found");
      return sendJson(response, 200, { name: project.name, files: (project.files ?? []).map(fileListEntry) });
    }
    return sendFigmaError(response, 404, "Not found");
  }

  function oauthError(response, message) {
    sendJson(response, 400, { error: true, status: 400, message });
  }

  // Checks the client's Basic credentials and the form's content type; gives the form, or answers and gives null.
  function clientForm(request, body, response) {
    const refuse = (message) => {
      oauthError(response, message);
      return null;
    };
    const auth = request.headers.authorization ?? "";
    if (!auth.startsWith("Basic ")) return refuse("Missing client credentials");
    const decoded = Buffer.from(auth.slice(6), "base64").toString("utf8");
    const colon = decoded.indexOf(":");
    const id = colon < 0 ? decoded : decoded.slice(0, colon);
    const secret = colon < 0 ? "" : decoded.slice(colon + 1);
    if (clientId && id !== clientId) return refuse(`OAuth app with client id ${id} doesn't exist`);
    if (clientSecret && secret !== clientSecret) return refuse("Invalid client secret");
    if (!(request.headers["content-type"] ?? "").startsWith("application/x-www-form-urlencoded")) {
      return refuse("Content-Type must be application/x-www-form-urlencoded");
    }
    return new URLSearchParams(body);
  }

  function issueAccessToken() {
    const token = `figu_fake_${randomBytes(12).toString("hex")}`;
    state.issued.set(token, Date.now() + state.expiresIn * 1000);
    return token;
  }

  function answerToken(request, body, response) {
    const form = clientForm(request, body, response);
    if (!form) return;
    if (form.get("grant_type") !== "authorization_code") return oauthError(response, "Invalid grant_type");
    const code = form.get("code") ?? "";
    if (!state.codes.has(code)) return oauthError(response, "Invalid code");
    if (state.codes.get(code) !== form.get("redirect_uri")) return oauthError(response, "Invalid redirect_uri");
    state.codes.delete(code);
    const refreshToken = `figur_fake_${randomBytes(12).toString("hex")}`;
    state.refreshTokens.add(refreshToken);
    sendJson(response, 200, {
      user_id: "1234567890",
      access_token: issueAccessToken(),
      refresh_token: refreshToken,
      expires_in: state.expiresIn,
    });
  }

  function answerRefresh(request, body, response) {
    const form = clientForm(request, body, response);
    if (!form) return;
    if (state.refreshFails || !state.refreshTokens.has(form.get("refresh_token") ?? "")) {
      return oauthError(response, "Invalid refresh token");
    }
    sendJson(response, 200, { access_token: issueAccessToken(), expires_in: state.expiresIn });
  }

  // Gives the refusal Figma sends for the request's token, or null when the token is good.
  function tokenRefusal(request) {
    const personal = request.headers["x-figma-token"];
    if (personal !== undefined) return state.personal.has(personal) ? null : "Invalid token";
    const auth = request.headers.authorization ?? "";
    if (!auth.startsWith("Bearer ") || auth.length === "Bearer ".length) return "Invalid token";
    const expires = state.issued.get(auth.slice(7));
    if (expires !== undefined && expires <= Date.now()) return "Token expired";
    return null;
  }

  function answerAuthorize(url, response) {
    const redirect = url.searchParams.get("redirect_uri");
    const page = (status, text) => {
      response.writeHead(status, { "Content-Type": "text/html; charset=utf-8" });
      response.end(`<!doctype html><title>Fake Figma</title><p>${text}</p>`);
    };
    if (!redirect) return page(400, "Missing redirect_uri.");
    let target;
    try {
      target = new URL(redirect);
    } catch {
      return page(400, "Invalid redirect_uri.");
    }
    if (clientId && url.searchParams.get("client_id") !== clientId) {
      return page(400, "OAuth app with client id " + (url.searchParams.get("client_id") ?? "") + " doesn't exist");
    }
    if (url.searchParams.get("response_type") !== "code") return page(400, "Invalid response_type.");
    const code = `fake-code-${randomBytes(9).toString("hex")}`;
    state.codes.set(code, redirect);
    target.searchParams.set("code", code);
    target.searchParams.set("state", url.searchParams.get("state") ?? "");
    response.writeHead(302, { Location: target.toString() });
    response.end();
  }

  async function answerControl(request, url, body, response) {
    const json = () => (body ? JSON.parse(body) : {});
    const route = `${request.method} ${url.pathname}`;
    if (route === "GET /__control/health") return sendJson(response, 200, { ok: true });
    if (route === "POST /__control/reset") {
      resetState();
      return sendJson(response, 200, { ok: true });
    }
    if (route === "POST /__control/faults") {
      const value = json();
      const faults = Array.isArray(value) ? value : value.faults ?? [];
      for (const fault of faults) {
        if (fault.kind && !FAULT_KINDS[fault.kind] && fault.kind !== "stall" && fault.kind !== "stall-body") {
          return sendJson(response, 400, { ok: false, error: `unknown fault kind ${fault.kind}` });
        }
        if (fault.match) new RegExp(fault.match); // refuse a broken pattern now, not per request
      }
      state.faults = value.append ? [...state.faults, ...faults] : faults.map((fault) => ({ ...fault }));
      return sendJson(response, 200, { ok: true, faults: state.faults.length });
    }
    if (route === "GET /__control/requests") return sendJson(response, 200, state.requests);
    if (route === "POST /__control/files") {
      const { key, file, generate } = json();
      if (typeof key !== "string" || !/^[A-Za-z0-9._-]+$/.test(key)) {
        return sendJson(response, 400, { ok: false, error: "key must be letters, digits, '.', '_' or '-'" });
      }
      catalog.addFile(key, file ?? generateFile({ name: key, ...generate }));
      return sendJson(response, 200, { ok: true, key, version: catalog.lookup(key).file.version });
    }
    if (route === "POST /__control/edit") {
      // An edit made in Figma: renames nodes, and the file gets a new version and modified time.
      const { key, rename = {} } = json();
      const entry = typeof key === "string" ? catalog.lookup(key) : null;
      if (!entry) return sendJson(response, 404, { ok: false, error: `no file ${key}` });
      for (const [id, name] of Object.entries(rename)) {
        const node = entry.nodes.get(id);
        if (!node || typeof name !== "string") return sendJson(response, 400, { ok: false, error: `cannot rename ${id}` });
        node.name = name;
      }
      entry.file.version = String(Number(entry.file.version) + 1 || Date.now());
      entry.file.lastModified = new Date().toISOString();
      return sendJson(response, 200, { ok: true, version: entry.file.version, lastModified: entry.file.lastModified });
    }
    if (route === "POST /__control/teams") {
      catalog.setTeams(json().teams ?? null);
      return sendJson(response, 200, { ok: true });
    }
    if (route === "GET /__control/codes") return sendJson(response, 200, [...state.codes.keys()]);
    if (route === "POST /__control/tokens") {
      const { personal, expiresIn, refreshFails, expireNow } = json();
      if (personal !== undefined) {
        if (!Array.isArray(personal) || personal.some((token) => typeof token !== "string" || !token)) {
          return sendJson(response, 400, { ok: false, error: "personal must be a list of tokens" });
        }
        state.personal = new Set(personal);
      }
      if (expiresIn !== undefined) {
        if (!Number.isInteger(expiresIn) || expiresIn < 0) {
          return sendJson(response, 400, { ok: false, error: "expiresIn must be a whole number of seconds" });
        }
        state.expiresIn = expiresIn;
      }
      if (refreshFails !== undefined) state.refreshFails = Boolean(refreshFails);
      if (expireNow) for (const token of state.issued.keys()) state.issued.set(token, 0);
      return sendJson(response, 200, { ok: true });
    }
    return sendJson(response, 404, { ok: false, error: "Not found" });
  }

  async function handle(request, response) {
    const url = new URL(request.url, "http://fake-figma");
    const body = await readBody(request);
    if (url.pathname.startsWith("/__control/")) {
      try {
        return await answerControl(request, url, body, response);
      } catch (error) {
        return sendJson(response, 400, { ok: false, error: String(error.message ?? error) });
      }
    }
    state.requests.push({
      method: request.method,
      target: request.url,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers: request.headers,
      body,
    });
    const fault = takeFault(request, url);
    if (fault && (await applyFault(fault, response))) return;

    if (url.pathname.startsWith("/__images/")) {
      response.writeHead(200, { "Content-Type": "image/png", "Access-Control-Allow-Origin": "*", "Cache-Control": "max-age=3600" });
      return response.end(solidPng(url.pathname));
    }
    if (url.pathname === "/oauth") return answerAuthorize(url, response);
    if (url.pathname === "/v1/oauth/token") {
      if (request.method !== "POST") return sendFigmaError(response, 405, "Method not allowed");
      return answerToken(request, body, response);
    }
    if (url.pathname === "/v1/oauth/refresh") {
      if (request.method !== "POST") return sendFigmaError(response, 405, "Method not allowed");
      return answerRefresh(request, body, response);
    }
    if (url.pathname.startsWith("/v1/")) {
      if (request.method !== "GET") return sendFigmaError(response, 405, "Method not allowed");
      const refusal = tokenRefusal(request);
      if (refusal) return sendFigmaError(response, 403, refusal);
      return answerApi(url, response);
    }
    return sendFigmaError(response, 404, "Not found");
  }

  const server = createServer((request, response) => {
    handle(request, response).catch((error) => {
      if (!response.headersSent) sendFigmaError(response, 500, String(error.message ?? error));
      else response.destroy();
    });
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  const address = server.address();
  baseUrl = `http://${host}:${address.port}`;
  return {
    port: address.port,
    url: baseUrl,
    catalog,
    state,
    close: () =>
      new Promise((resolve) => {
        for (const response of state.stalled) response.destroy();
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`fake-figma: ${error.message}\n`);
    process.exit(2);
  }
  if (options.help) {
    process.stdout.write(
      "usage: node tools/fake-figma/server.mjs --port N --files DIR [--files DIR ...] " +
        "[--client-id ID --client-secret SECRET] [--host 127.0.0.1]\n",
    );
    return;
  }
  const fake = await startFakeFigma(options);
  process.stdout.write(`${fake.port}\n`);
  const stop = () => fake.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    process.stderr.write(`fake-figma: ${error.stack ?? error}\n`);
    process.exit(1);
  });
}
