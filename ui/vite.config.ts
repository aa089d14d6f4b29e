import { readFileSync } from "node:fs";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The version is written once, in the project line of the native build.
const projectLine = /project\(tessary VERSION (\d+\.\d+\.\d+)/.exec(readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8"));
if (!projectLine) throw new Error("CMakeLists.txt names no project version");

export default defineConfig({
  plugins: [react()],
  define: { __TESSARY_VERSION__: JSON.stringify(projectLine[1]) },
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
  },
  test: {
    environment: "node",
    // The extraction package has no runner of its own: its tests run with the interface's.
    include: ["**/*.test.ts", "**/*.test.tsx", "../packages/extraction/**/*.test.ts"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    globals: true,
  },
});
