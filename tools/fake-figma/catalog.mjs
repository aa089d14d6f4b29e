// The fake Figma service's content: files read from folders (whole files, or single node
// answers wrapped into a one-page file), files generated on request, and the teams and
// projects that list them.

import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { createHash } from "node:crypto";

const FIXED_TIME = "2024-05-01T12:00:00Z";

function versionOf(text) {
  // Figma versions are decimal strings; derive a stable one from the content.
  return String(BigInt("0x" + createHash("sha256").update(text).digest("hex").slice(0, 12)));
}

// A node answer (a CANVAS or any other node) becomes a file: a CANVAS is the file's one page;
// any other node is placed on a page of its own.
function wrapNode(key, node) {
  const page =
    node.type === "CANVAS"
      ? node
      : {
          id: "0:1",
          name: "Page 1",
          type: "CANVAS",
          scrollBehavior: "SCROLLS",
          children: [node],
          backgroundColor: { r: 0.96, g: 0.96, b: 0.96, a: 1 },
          prototypeStartNodeID: null,
          flowStartingPoints: [],
          prototypeDevice: { type: "NONE", rotation: "NONE" },
        };
  return {
    document: { id: "0:0", name: "Document", type: "DOCUMENT", scrollBehavior: "SCROLLS", children: [page] },
    components: {},
    componentSets: {},
    schemaVersion: 0,
    styles: {},
    name: node.name ?? key,
    lastModified: FIXED_TIME,
    thumbnailUrl: "",
    version: "",
    role: "viewer",
    editorType: "figma",
    linkAccess: "view",
  };
}

function indexNodes(file) {
  const byId = new Map();
  const walk = (node) => {
    if (!node || typeof node !== "object") return;
    if (typeof node.id === "string") byId.set(node.id, node);
    if (Array.isArray(node.children)) node.children.forEach(walk);
  };
  walk(file.document);
  return byId;
}

// A copy of `node` down to `depth` levels of children (undefined: everything). Nodes at the
// cut keep an empty `children`, as Figma's depth-limited answers give them.
export function trimDepth(node, depth) {
  if (depth === undefined) return node;
  const copy = { ...node };
  if (Array.isArray(node.children)) {
    if (depth <= 0) copy.children = [];
    else copy.children = node.children.map((child) => trimDepth(child, depth - 1));
  }
  return copy;
}

function box(x, y, width, height) {
  return { x, y, width, height };
}

function frameNode(id, name, x, y, width, height, text) {
  const textNode = {
    id: `${id.split(":")[0]}:${Number(id.split(":")[1]) + 100000}`,
    name: text,
    type: "TEXT",
    scrollBehavior: "SCROLLS",
    blendMode: "PASS_THROUGH",
    absoluteBoundingBox: box(x + 24, y + 24, Math.max(1, width - 48), 24),
    absoluteRenderBounds: box(x + 24, y + 24, Math.max(1, width - 48), 24),
    constraints: { vertical: "TOP", horizontal: "LEFT" },
    fills: [{ blendMode: "NORMAL", type: "SOLID", color: { r: 0, g: 0, b: 0, a: 1 } }],
    strokes: [],
    strokeWeight: 1,
    strokeAlign: "OUTSIDE",
    effects: [],
    characters: text,
    style: { fontFamily: "Inter", fontWeight: 400, fontSize: 16, textAlignHorizontal: "LEFT", textAlignVertical: "TOP",
      letterSpacing: 0, lineHeightPx: 19.36, lineHeightPercent: 100, lineHeightUnit: "INTRINSIC_%" },
    layoutVersion: 4,
    characterStyleOverrides: [],
    styleOverrideTable: {},
    lineTypes: ["NONE"],
    lineIndentations: [0],
  };
  return {
    id,
    name,
    type: "FRAME",
    scrollBehavior: "SCROLLS",
    blendMode: "PASS_THROUGH",
    children: [textNode],
    absoluteBoundingBox: box(x, y, width, height),
    absoluteRenderBounds: box(x, y, width, height),
    constraints: { vertical: "TOP", horizontal: "LEFT" },
    clipsContent: true,
    background: [{ blendMode: "NORMAL", type: "SOLID", color: { r: 1, g: 1, b: 1, a: 1 } }],
    fills: [{ blendMode: "NORMAL", type: "SOLID", color: { r: 1, g: 1, b: 1, a: 1 } }],
    strokes: [],
    strokeWeight: 1,
    strokeAlign: "INSIDE",
    backgroundColor: { r: 1, g: 1, b: 1, a: 1 },
    effects: [],
  };
}

// A file of `pages` pages holding `framesPerPage` top-level frames each (or the explicit
// `pageNames`), every frame 1440x900 with one line of text. Node ids are "{page}:{n}".
export function generateFile({ name = "Generated file", pages = 2, framesPerPage = 3, pageNames, frameText = "Generated frame" } = {}) {
  const names = Array.isArray(pageNames) ? pageNames : Array.from({ length: pages }, (_, i) => `Page ${i + 1}`);
  const canvases = names.map((pageName, p) => ({
    id: `${p + 1}:0`,
    name: pageName,
    type: "CANVAS",
    scrollBehavior: "SCROLLS",
    children: Array.from({ length: framesPerPage }, (_, f) =>
      frameNode(`${p + 1}:${f + 1}`, `${pageName} frame ${f + 1}`, f * 1540, 0, 1440, 900, `${frameText} ${p + 1}.${f + 1}`),
    ),
    backgroundColor: { r: 0.96, g: 0.96, b: 0.96, a: 1 },
    prototypeStartNodeID: null,
    flowStartingPoints: [],
    prototypeDevice: { type: "NONE", rotation: "NONE" },
  }));
  return {
    document: { id: "0:0", name: "Document", type: "DOCUMENT", scrollBehavior: "SCROLLS", children: canvases },
    components: {},
    componentSets: {},
    schemaVersion: 0,
    styles: {},
    name,
    lastModified: FIXED_TIME,
    thumbnailUrl: "",
    version: "",
    role: "owner",
    editorType: "figma",
    linkAccess: "view",
  };
}

export class Catalog {
  constructor(folders = []) {
    this.folders = folders;
    this.reset();
  }

  reset() {
    this.generated = new Map(); // key -> file
    this.loaded = new Map(); // key -> { file, nodes } (folder files, read on first use)
    this.teams = null; // null: the default team layout
  }

  // Keys of every file the service can serve, folder files first, in name order.
  keys() {
    const keys = new Set();
    for (const folder of this.folders) {
      let names = [];
      try {
        names = readdirSync(folder).filter((name) => name.endsWith(".json")).sort();
      } catch {
        continue;
      }
      names.forEach((name) => keys.add(name.slice(0, -5)));
    }
    for (const key of this.generated.keys()) keys.add(key);
    return [...keys];
  }

  addFile(key, file) {
    const copy = { ...file };
    if (!copy.version) copy.version = versionOf(JSON.stringify(file));
    this.generated.set(key, copy);
    this.loaded.delete(key);
  }

  // { file, nodes } for a key, or null.
  lookup(key) {
    if (this.loaded.has(key)) return this.loaded.get(key);
    let file = this.generated.get(key) ?? null;
    if (!file && /^[A-Za-z0-9._-]+$/.test(key)) {
      for (const folder of this.folders) {
        let text;
        try {
          text = readFileSync(join(folder, `${key}.json`), "utf8");
        } catch {
          continue;
        }
        const json = JSON.parse(text);
        file = json.document ? json : wrapNode(key, json);
        if (!file.version) file.version = versionOf(text);
        break;
      }
    }
    if (!file) return null;
    const entry = { file, nodes: indexNodes(file) };
    this.loaded.set(key, entry);
    return entry;
  }

  setTeams(teams) {
    this.teams = teams;
  }

  // { name, projects: [{ id, name, files: [keys] }] } for a team id. Without a layout of the
  // test's own, every team has one project "Design files" (id "1001") listing every file.
  team(teamId) {
    if (this.teams) return this.teams[teamId] ?? null;
    return { name: `Team ${teamId}`, projects: [{ id: "1001", name: "Design files", files: this.keys() }] };
  }

  project(projectId) {
    if (this.teams) {
      for (const team of Object.values(this.teams)) {
        const project = team.projects?.find((p) => String(p.id) === projectId);
        if (project) return project;
      }
      return null;
    }
    return projectId === "1001" ? { id: "1001", name: "Design files", files: this.keys() } : null;
  }
}

export { FIXED_TIME };
