// Start-up time (exec → the page's load event) and total PSS (UI + web + network processes)
// of tessary against the bare GTK + WebKitGTK shell, measured alternately in one run.
// Run under a display: bench/run.sh does that.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { descendants } from "../tests/e2e/support/webdriver.mjs";
import { median } from "./stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const rounds = Number(process.env.BENCH_ROUNDS ?? 5);
const programs = {
  tessary: join(build, "tessary"),
  bare: join(build, "bench", "bench_bare_shell"),
};

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function pssKiB(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (match) total += Number(match[1]);
    } catch {
      // gone
    }
  }
  return total;
}

export { descendants };

export async function measure(name, extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), "tessary-bench-"));
  const start = process.hrtime.bigint();
  const child = spawn(programs[name], [], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), TESSARY_REPORT_PAGE_LOAD: "1", ...extraEnv },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const loadedMs = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`${name}: no page load within 60 s`)), 60000);
    child.stdout.on("data", (chunk) => {
      if (String(chunk).includes("page-loaded")) {
        clearTimeout(timer);
        done(Number(process.hrtime.bigint() - start) / 1e6);
      }
    });
  });
  await sleep(2500);  // let the page settle before reading memory
  const pss = pssKiB(descendants(child.pid));
  child.kill("SIGTERM");
  await new Promise((r) => (child.exitCode !== null ? r() : child.once("exit", r)));
  // The web processes may still write to the home for a moment after the shell has gone.
  rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  return { loadedMs, pssMiB: pss / 1024 };
}


export async function shellFigures(extraEnv = {}) {
  const results = { tessary: [], bare: [] };
  await measure("bare");  // warm the file cache once
  for (let i = 0; i < rounds; i++) {
    results.bare.push(await measure("bare"));
    results.tessary.push(await measure("tessary", extraEnv));
  }
  const figure = (name, key) => median(results[name].map((r) => r[key]));
  return {
    tessaryLoad: figure("tessary", "loadedMs"),
    bareLoad: figure("bare", "loadedMs"),
    tessaryPss: figure("tessary", "pssMiB"),
    barePss: figure("bare", "pssMiB"),
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const f = await shellFigures();
  console.log(`shell start-up (median of ${rounds} rounds each, alternating)`);
  console.log(`  exec → page load   tessary ${f.tessaryLoad.toFixed(0)} ms   bare ${f.bareLoad.toFixed(0)} ms   ratio ${(f.tessaryLoad / f.bareLoad).toFixed(2)}x`);
  console.log(`  total PSS          tessary ${f.tessaryPss.toFixed(0)} MiB  bare ${f.barePss.toFixed(0)} MiB  ratio ${(f.tessaryPss / f.barePss).toFixed(2)}x`);
}
