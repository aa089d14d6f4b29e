import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// Benchmarks run as plain test files, one after another, and print their figures; they
// assert nothing about time. Run: cd ui && npx vitest run --config bench/vitest.config.ts
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    environment: "node",
    globals: true,
    include: ["bench/*.bench.ts"],
    fileParallelism: false,
    testTimeout: 30 * 60 * 1000,
    hookTimeout: 5 * 60 * 1000,
  },
});
