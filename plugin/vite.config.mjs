// Builds the plugin into plugin/dist: code.js (one script, as Figma runs it), beside the
// manifest and the UI page from plugin/static.
import { fileURLToPath } from "node:url";

const here = (path) => fileURLToPath(new URL(path, import.meta.url));

export default {
  root: here("."),
  publicDir: here("static"),
  logLevel: "warn",
  // The shared extraction package is found by name through the paths of tsconfig.json.
  resolve: { tsconfigPaths: true },
  build: {
    outDir: here("dist"),
    emptyOutDir: true,
    target: "es2020",
    minify: false,
    lib: {
      entry: here("src/code.ts"),
      formats: ["iife"],
      name: "tessaryPlugin",
      fileName: () => "code.js",
    },
  },
};
