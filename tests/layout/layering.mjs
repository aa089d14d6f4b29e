// Reads the native layering from docs/architecture.md (its ```layers block: "unit: units it may
// include") and finds every project include that the block does not allow.
import { readFileSync } from "node:fs";

/** The units and what each may include, from the architecture's layers block. */
export function readLayers(markdown) {
  const block = /```layers\n([\s\S]*?)```/.exec(markdown);
  if (!block) throw new Error("docs/architecture.md has no ```layers block");
  const layers = new Map();
  for (const line of block[1].split("\n")) {
    if (!line.trim()) continue;
    const [unit, allowed = ""] = line.split(":");
    layers.set(unit.trim(), allowed.trim().split(/\s+/).filter(Boolean));
  }
  return layers;
}

/** The unit a path belongs to: the longest one whose folder holds it, or whose file it is. */
export function unitOf(path, layers) {
  let found;
  for (const unit of layers.keys()) {
    const holds = path.startsWith(`${unit}/`) || path.replace(/\.[^./]+$/, "") === unit;
    if (holds && (!found || unit.length > found.length)) found = unit;
  }
  return found;
}

function allows(allowed, unit) {
  return allowed.some((entry) => entry === unit || (entry.endsWith("/*") && unit.startsWith(entry.slice(0, -1))));
}

/**
 * Every include of `sources` (path → text) that points where its unit may not, as
 * "file:line includes path (unit → unit)"; includes of files outside the units are not ours.
 */
export function layeringFaults(sources, layers) {
  const roots = new Set([...layers.keys()].map((unit) => unit.split("/")[0]));
  const faults = [];
  for (const [path, text] of sources) {
    const from = unitOf(path, layers);
    if (!from) {
      faults.push(`${path} is in no unit of the layers block`);
      continue;
    }
    text.split("\n").forEach((line, index) => {
      const include = /^\s*#\s*include\s+"([^"]+)"/.exec(line)?.[1];
      if (!include || !roots.has(include.split("/")[0])) return;
      const to = unitOf(include, layers);
      if (to === from) return;
      if (!to || !allows(layers.get(from), to)) {
        faults.push(`${path}:${index + 1} includes ${include} (${from} → ${to ?? "no unit"})`);
      }
    });
  }
  return faults;
}

export function readSources(root, paths) {
  return new Map(paths.map((path) => [path, readFileSync(`${root}/${path}`, "utf8")]));
}
