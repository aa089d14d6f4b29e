// Real Figma REST answers, read at test time from the shared fixtures folder.

import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import path from "node:path";

const FIXTURES_DIR =
  process.env.TESSARY_FIGMA_FIXTURES ??
  path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../../shared/fixtures/figma");

export function readFigmaFixture<T = any>(name: string): T {
  return JSON.parse(readFileSync(path.join(FIXTURES_DIR, name), "utf8")) as T;
}
