// What picture and body bombs cost the real app: a plugin payload of eight small PNG files that
// claim 60000 × 60000 pictures, against the same payload with eight real 640 px pictures (the
// floor); and 64 connections that announce 96 MiB bodies and send one byte, with the bridge's
// /health timed meanwhile against /health on the idle app (the floor). Run under Xvfb with a
// D-Bus session:   node bench/bombs.mjs [build folder]
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join, resolve } from "node:path";
import { deflateSync } from "node:zlib";
import { appRuntime, removeTempHome, runtimeDir, tempHome, waitFor } from "../tests/e2e/support/webdriver.mjs";
import { solidPng } from "../tools/fake-figma/png.mjs";
import { percentile } from "./stats.mjs";

const build = resolve(process.argv[2] ?? "build");
const mib = (bytes) => (bytes / 1048576).toFixed(1);
const status = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, "utf8").match(new RegExp(`^${field}:\\s+(\\d+) kB`, "m"))[1]) * 1024;

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const typed = Buffer.concat([Buffer.from(type), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(typed));
  return Buffer.concat([length, typed, crc]);
}

/** A PNG of a few hundred bytes claiming a width × height picture, with its first row. */
function pngClaiming(width, height, seed) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.alloc(1 + 4 * 64, seed);
  return Buffer.concat([Buffer.from("89504e470d0a1a0a", "hex"), chunk("IHDR", header), chunk("IDAT", deflateSync(row))]);
}

function payload(pictures, key) {
  return JSON.stringify({
    source: "figma-plugin",
    syncId: key,
    partial: true,
    file: { key, name: key, url: `https://www.figma.com/file/${key}` },
    pages: [
      {
        id: "0:1",
        name: "Pictures",
        sortOrder: 0,
        frames: pictures.map((bytes, i) => ({
          id: `1:${i}`,
          name: `Frame ${i}`,
          type: "FRAME",
          figmaUrl: `https://www.figma.com/file/${key}?node-id=1-${i}`,
          hash: `h${i}`,
          thumbDataUrl: `data:image/png;base64,${bytes.toString("base64")}`,
        })),
      },
    ],
  });
}

const home = tempHome();
const app = spawn(join(build, "tessary"), [], {
  env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config"), XDG_RUNTIME_DIR: runtimeDir(home) },
  stdio: "ignore",
});
try {
  const { secret } = await appRuntime(home);
  const headers = { "Content-Type": "application/json", Authorization: `Bearer ${secret}` };
  await waitFor(() => fetch("http://127.0.0.1:43117/health").then((r) => r.ok, () => false), { what: "the bridge" });
  await new Promise((r) => setTimeout(r, 3000)); // the window's start settles
  const pid = app.pid;

  const post = async (body) => {
    writeFileSync(`/proc/${pid}/clear_refs`, "5");
    const before = status(pid, "VmRSS");
    const started = performance.now();
    const answer = await fetch("http://127.0.0.1:43117/api/bridge/import", { method: "POST", headers, body });
    const text = await answer.text();
    return { status: answer.status, text, ms: performance.now() - started, growth: status(pid, "VmHWM") - before };
  };
  const real = await post(payload(Array.from({ length: 8 }, (_, i) => solidPng(`real-${i}`, 640, 480)), "real-pictures"));
  const bombs = await post(payload(Array.from({ length: 8 }, (_, i) => pngClaiming(60000, 60000, i)), "claimed-pictures"));
  console.log(`eight real 640 px pictures: ${real.status}, peak RSS growth ${mib(real.growth)} MiB (the floor)`);
  console.log(
    `eight 60000 x 60000 claims (${pngClaiming(60000, 60000, 0).length} bytes each): ` +
      `${bombs.status} ${bombs.text}, peak RSS growth ${mib(bombs.growth)} MiB = ${(bombs.growth / Math.max(real.growth, 1)).toFixed(2)}x the floor (target <= 64 MiB)`,
  );

  const health = async () => {
    const started = performance.now();
    const answer = await fetch("http://127.0.0.1:43117/health");
    if (!answer.ok) throw new Error(`health ${answer.status}`);
    return performance.now() - started;
  };
  const idle = [];
  for (let i = 0; i < 40; i++) idle.push(await health());

  writeFileSync(`/proc/${pid}/clear_refs`, "5");
  const before = status(pid, "VmRSS");
  const stalled = [];
  for (let i = 0; i < 64; i++) {
    const socket = connect(43117, "127.0.0.1");
    await new Promise((r) => socket.once("connect", r));
    socket.write(
      `POST /api/bridge/import HTTP/1.1\r\nHost: 127.0.0.1:43117\r\nAuthorization: Bearer ${secret}\r\n` +
        `Content-Type: application/json\r\nContent-Length: ${96 * 1024 * 1024}\r\n\r\n[`,
    );
    socket.on("error", () => {});
    stalled.push(socket);
  }
  await new Promise((r) => setTimeout(r, 500));
  const busy = [];
  for (let i = 0; i < 40; i++) busy.push(await health());
  const growth = status(pid, "VmHWM") - before;
  for (const socket of stalled) socket.destroy();
  console.log(
    `64 connections announcing 96 MiB, one byte sent: peak RSS growth ${mib(growth)} MiB (target <= 64 MiB); ` +
      `/health p95 ${percentile(busy, 95).toFixed(1)} ms, max ${Math.max(...busy).toFixed(1)} ms, against ${percentile(idle, 95).toFixed(1)} ms idle ` +
      `(${(percentile(busy, 95) / percentile(idle, 95)).toFixed(2)}x; target: answered within 1 s)`,
  );
} finally {
  app.kill("SIGTERM");
  await new Promise((r) => (app.exitCode !== null ? r() : app.once("exit", r)));
  removeTempHome(home);
}
