// Turns the interface build output into a C++ source: every file Brotli-compressed, with its
// path (relative to the app root) and Content-Type, behind `embedded_assets()`.
import { brotliCompressSync, constants } from "node:zlib";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative, extname } from "node:path";

const [root, out] = process.argv.slice(2);
if (!root || !out) {
  console.error("usage: embed-assets.mjs <dist folder> <output .cc>");
  process.exit(2);
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".woff2": "font/woff2",
  ".txt": "text/plain; charset=utf-8",
};

function walk(dir) {
  return readdirSync(dir).sort().flatMap((name) => {
    const full = join(dir, name);
    return statSync(full).isDirectory() ? walk(full) : [full];
  });
}

const files = walk(root);
let body = '#include "platform/shell/embedded_assets.h"\n\nnamespace tessary {\nnamespace {\n';
const entries = [];
files.forEach((file, index) => {
  const raw = readFileSync(file);
  const packed = brotliCompressSync(raw, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  const bytes = Array.from(packed, (b) => `${b}`).join(",");
  body += `const unsigned char kAsset${index}[] = {${bytes}};\n`;
  const path = "/" + relative(root, file).split("\\").join("/");
  const type = types[extname(file).toLowerCase()] ?? "application/octet-stream";
  entries.push(`  {${JSON.stringify(path)}, ${JSON.stringify(type)}, kAsset${index}, sizeof(kAsset${index}), ${raw.length}u},`);
});
body += `const EmbeddedAsset kAssets[] = {\n${entries.join("\n")}\n};\n}  // namespace\n\n`;
body += "std::span<const EmbeddedAsset> embedded_assets() { return kAssets; }\n\n}  // namespace tessary\n";
writeFileSync(out, body);
