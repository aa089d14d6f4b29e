// A stand-in for the `figma` global of Figma's plugin sandbox, built from a REST-shaped file:
// pages that must be loaded before they export, JSON_REST_V1 exports of their node trees,
// frame pictures, plugin data, the UI channel and closePlugin. The built code.js runs against
// it in a fresh script context, as Figma runs it.

import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createContext, runInContext } from "node:vm";

const here = dirname(fileURLToPath(import.meta.url));
export const BUILT_CODE = join(here, "..", "dist", "code.js");

/** The smallest PNG there is: what every frame exports as unless a test says otherwise. */
export const PIXEL = Uint8Array.from(
  Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64"),
);

export class FakePlugin {
  /**
   * @param file a REST-shaped file: { name, document: { children: CANVAS nodes } }
   * @param options { command, fileKey?, currentPageId?, pluginData?, clientStorage?, onUiMessage?(message, fake), picture?(id) }
   *   clientStorage: a Map standing for the designer's own plugin storage, kept across runs
   */
  constructor(file, options) {
    this.uiMessages = [];
    this.clientStorage = options.clientStorage ?? new Map();
    this.imageExports = [];
    this.loadedPages = [];
    this.pluginData = { ...options.pluginData };
    this.closed = undefined;
    this.closing = new Promise((resolve) => (this.close = resolve));
    const nodes = new Map();
    const loaded = new Set();
    const picture = options.picture ?? (() => PIXEL);
    const visit = (node) => {
      const box = node.absoluteBoundingBox;
      nodes.set(node.id, {
        id: node.id,
        name: node.name,
        type: node.type,
        width: box?.width ?? 100,
        height: box?.height ?? 100,
        exportAsync: async (settings) => {
          this.imageExports.push({ id: node.id, settings });
          return picture(node.id);
        },
      });
      for (const child of node.children ?? []) visit(child);
    };
    const pages = file.document.children.map((canvas) => {
      for (const child of canvas.children ?? []) visit(child);
      const page = {
        id: canvas.id,
        name: canvas.name,
        type: "PAGE",
        loadAsync: async () => {
          loaded.add(canvas.id);
          this.loadedPages.push(canvas.id);
        },
        exportAsync: async (settings) => {
          if (settings.format !== "JSON_REST_V1") throw new Error("pages export as JSON_REST_V1 here");
          if (!loaded.has(canvas.id)) throw new Error("in dynamic-page mode a page must be loaded first");
          return { document: structuredClone(canvas), components: {}, componentSets: {}, styles: {}, schemaVersion: 0 };
        },
      };
      nodes.set(canvas.id, page);
      return page;
    });
    this.figma = {
      command: options.command,
      fileKey: options.fileKey,
      root: {
        name: file.name,
        children: pages,
        getPluginData: (key) => this.pluginData[key] ?? "",
        setPluginData: (key, value) => {
          this.pluginData[key] = value;
        },
      },
      currentPage: pages.find((page) => page.id === options.currentPageId) ?? pages[0],
      getNodeByIdAsync: async (id) => nodes.get(id) ?? null,
      clientStorage: {
        getAsync: async (key) => structuredClone(this.clientStorage.get(key)),
        setAsync: async (key, value) => void this.clientStorage.set(key, structuredClone(value)),
        deleteAsync: async (key) => void this.clientStorage.delete(key),
        keysAsync: async () => [...this.clientStorage.keys()],
      },
      base64Encode: (bytes) => Buffer.from(bytes).toString("base64"),
      showUI: () => undefined,
      ui: {
        onmessage: undefined,
        postMessage: (message) => {
          this.uiMessages.push(message);
          queueMicrotask(() => options.onUiMessage?.(message, this));
        },
      },
      closePlugin: (message) => {
        this.closed = message;
        this.close(message);
      },
    };
  }

  /** A message from the plugin's UI page to its main code. */
  fromUi(message) {
    this.figma.ui.onmessage?.(message);
  }

  /** Runs the built plugin with this `fetch`; gives the message it closes with. */
  run(fetch) {
    const context = createContext({ figma: this.figma, fetch, __html__: "<!doctype html>", console, setTimeout, queueMicrotask });
    runInContext(readFileSync(BUILT_CODE, "utf8"), context, { filename: "code.js" });
    return this.closing;
  }
}
