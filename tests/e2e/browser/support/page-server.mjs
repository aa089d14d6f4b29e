// The built interface page in a plain browser: a Vite build into a temporary folder, a tiny
// static server on 127.0.0.1, and Debian's Chromium driven by playwright-core. Outside the
// desktop shell the page keeps its library in the browser fallback store.
import { execFileSync } from "node:child_process";
import { createServer } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { encodePng } from "../../../../tools/fake-figma/png.mjs";
import { fileURLToPath } from "node:url";

export const REPO = resolve(fileURLToPath(new URL("../../../..", import.meta.url)));
export const UI_DIR = join(REPO, "ui");
const require = (await import("node:module")).createRequire(join(UI_DIR, "package.json"));
const { chromium } = require("playwright-core");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

/** Builds the page into a fresh temporary folder; gives the folder. */
export function buildPage() {
  const outDir = mkdtempSync(join(tmpdir(), "tessary-page-"));
  execFileSync(join(UI_DIR, "node_modules/.bin/vite"), ["build", "--logLevel", "warn", "--outDir", outDir, "--emptyOutDir"], {
    cwd: UI_DIR,
    stdio: ["ignore", "inherit", "inherit"],
  });
  return outDir;
}

/** A frame-shaped picture for a render link: the frame's id on a colour of its own. */
export function thumbnailSvg(id, width = 480, height = 360) {
  let hash = 0;
  for (const ch of id) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  const hue = hash % 360;
  const label = id.replace(/[<&>"]/g, "");
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}">
<rect width="100%" height="100%" fill="hsl(${hue} 45% 18%)"/>
<rect x="24" y="24" width="${width - 48}" height="44" rx="8" fill="hsl(${hue} 60% 60%)" opacity=".85"/>
<rect x="24" y="92" width="${(width - 48) * 0.62}" height="16" rx="4" fill="#fff" opacity=".55"/>
<rect x="24" y="120" width="${(width - 48) * 0.45}" height="16" rx="4" fill="#fff" opacity=".35"/>
<rect x="24" y="${height - 84}" width="${width - 48}" height="56" rx="10" fill="hsl(${(hue + 40) % 360} 70% 55%)" opacity=".7"/>
<text x="24" y="${height / 2 + 20}" fill="#fff" font-family="sans-serif" font-size="22" opacity=".8">${label}</text>
</svg>`;
}

/** A rendered-looking PNG (bands of colour), like the images Figma renders for frames. */
export function thumbnailPng(id, width = 240, height = 320) {
  let hash = 0;
  for (const ch of id) hash = (hash * 31 + ch.charCodeAt(0)) >>> 0;
  const base = [40 + (hash % 120), 40 + ((hash >> 8) % 120), 60 + ((hash >> 16) % 120)];
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    const band = Math.floor(y / 24) % 4;
    for (let x = 0; x < width; x++) {
      const light = band === 0 && x > 12 && x < width - 12 ? 90 : (x * 40) / width;
      row[1 + x * 3] = Math.min(255, base[0] + light);
      row[2 + x * 3] = Math.min(255, base[1] + light);
      row[3 + x * 3] = Math.min(255, base[2] + light);
    }
    rows.push(row);
  }
  return encodePng(width, height, Buffer.concat(rows));
}

/**
 * Serves `root` on 127.0.0.1 (a free port). `/thumb/<id>.svg?w=&h=` (or `.png`) answers a thumbnail
 * and `/fake-oauth` a page standing in for Figma's consent page.
 */
export async function startStaticServer(root, { onOauthPage } = {}) {
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname.startsWith("/thumb/")) {
      const name = decodeURIComponent(url.pathname.slice("/thumb/".length));
      const width = Number(url.searchParams.get("w") ?? 480);
      const height = Number(url.searchParams.get("h") ?? 360);
      const png = name.endsWith(".png");
      const id = name.replace(/\.(svg|png)$/, "");
      response.writeHead(200, { "content-type": TYPES[png ? ".png" : ".svg"], "cache-control": "max-age=3600" });
      response.end(png ? thumbnailPng(id, width, height) : thumbnailSvg(id, width, height));
      return;
    }
    if (url.pathname === "/fake-oauth") {
      onOauthPage?.(url);
      response.writeHead(200, { "content-type": TYPES[".html"] });
      response.end("<!doctype html><title>Figma</title><p>Tessary is connected. You can close this window.</p>");
      return;
    }
    const path = normalize(join(root, url.pathname === "/" ? "index.html" : decodeURIComponent(url.pathname)));
    if (!path.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      if (!statSync(path).isFile()) throw new Error("not a file");
      response.writeHead(200, { "content-type": TYPES[extname(path)] ?? "application/octet-stream" });
      response.end(readFileSync(path));
    } catch {
      response.writeHead(404).end("not found");
    }
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return {
    base: `http://127.0.0.1:${port}`,
    close: () => new Promise((done) => server.close(done)),
  };
}

export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** Chromium with a new, empty profile; `close` also removes the profile. */
export async function launchBrowser({ width = 1180, height = 820 } = {}) {
  const profile = mkdtempSync(join(tmpdir(), "tessary-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width, height },
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
