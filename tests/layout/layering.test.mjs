// Every native include points down the layering that docs/architecture.md draws.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { layeringFaults, readLayers, readSources } from "./layering.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
const layers = readLayers(readFileSync(`${root}/docs/architecture.md`, "utf8"));
const folders = [...new Set([...layers.keys()].map((unit) => unit.split("/")[0]))];

test("every native include points down the layers", () => {
  const paths = execFileSync("git", ["ls-files", "--", ...folders.map((folder) => `${folder}/*.cc`), ...folders.map((folder) => `${folder}/*.h`)], {
    cwd: root,
  })
    .toString()
    .split("\n")
    .filter(Boolean);
  assert.ok(paths.length > 100, `only ${paths.length} native files found`);
  assert.deepEqual(layeringFaults(readSources(root, paths), layers), []);
});

test("an include up the layers or across rooms is named, with its line", () => {
  const planted = new Map([
    ["foundation/clock.h", '#include "foundation/result.h"\n#include "app/commands.h"\n'],
    ["library/index/grams.cc", '#include "library/store/ids.h"\n#include <vector>\n'],
    ["loopback/http/http.cc", '#include "loopback/http/http.h"\n#include "figma/gateway.h"\n'],
    ["platform/shell/window_shell.cc", '#include "platform/desktop/main_thread.h"\n'],
    ["app/app.cc", '#include "library/store/save.h"\n#include "library/thumbnails/thumbnail_store.h"\n'],
    ["scripts/tool.cc", '#include "foundation/result.h"\n'],
  ]);
  assert.deepEqual(layeringFaults(planted, layers), [
    "foundation/clock.h:2 includes app/commands.h (foundation → app)",
    "library/index/grams.cc:1 includes library/store/ids.h (library/index → library/store)",
    "loopback/http/http.cc:2 includes figma/gateway.h (loopback/http → figma)",
    "app/app.cc:1 includes library/store/save.h (app → library/store)",
    "scripts/tool.cc is in no unit of the layers block",
  ]);
});
