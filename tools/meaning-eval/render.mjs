#!/usr/bin/env node
// Renders the evaluation set's screens with headless Chromium into tests/meaning/eval/: one
// JPEG per screen, kept as the app keeps a thumbnail (at most 640 px on its long side), and
// manifest.json with each screen's kind, neutral frame name and visible words.
//   node tools/meaning-eval/render.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { screens } from "./screens.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const out = join(root, "tests/meaning/eval");
const work = mkdtempSync(join(tmpdir(), "tessary-eval-"));
mkdirSync(join(out, "screens"), { recursive: true });

const all = screens();
// Frame numbers are shuffled so that nothing about a screen's kind shows in its name or order.
const numbers = all.map((_, i) => 1000 + ((i * 37) % all.length));
const manifest = [];
all.forEach((screen, i) => {
  const html = join(work, `${i}.html`);
  const png = join(work, `${i}.png`);
  writeFileSync(html, screen.html);
  execFileSync("chromium", ["--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
    `--window-size=${screen.width},${screen.height}`, `--screenshot=${png}`, `file://${html}`], { stdio: "ignore" });
  const file = `${screen.kind}-${screen.variant}.jpg`;
  execFileSync("convert", [png, "-resize", "640x640>", "-quality", "78", join(out, "screens", file)]);
  manifest.push({ file, kind: screen.kind, variant: screen.variant, device: screen.device, name: `Frame ${numbers[i]}`, words: screen.words });
});
writeFileSync(join(out, "manifest.json"), JSON.stringify(manifest, null, 1) + "\n");
rmSync(work, { recursive: true, force: true });
console.log(`${manifest.length} screens in ${out}`);
