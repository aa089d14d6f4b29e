// The library killed mid-write, again and again: the native library (through the library probe,
// the same command table as the app) saves and deletes files of 1–10,000 frames and is sent
// SIGKILL at random moments. After every kill the file is opened afresh and must pass SQLite's
// integrity check, hold no orphaned page or frame, keep its counts equal to its rows, and hold
// each file exactly as before or exactly as after its last operation (after, when it was answered).
//   TESSARY_CRASH_ROUNDS (default 200), TESSARY_CRASH_SEED (default: the time, printed)
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const root = resolve(new URL("../..", import.meta.url).pathname);
const probe = process.env.TESSARY_LIBRARY_PROBE ?? join(root, "build", "tools", "tessary_library_probe");
const rounds = Number(process.env.TESSARY_CRASH_ROUNDS ?? 200);
const seed = Number(process.env.TESSARY_CRASH_SEED ?? Date.now() % 1e9);
const WORKSPACE = "workspace-crash";
const KEYS = ["alpha", "beta", "gamma"];

// A small deterministic generator (mulberry32), so a failing seed can be replayed.
function generator(start) {
  let a = start >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(seed);
const pick = (list) => list[Math.floor(random() * list.length)];
const between = (low, high) => low + Math.floor(random() * (high - low + 1));

const fileId = (key) => `file-${WORKSPACE}-${key}`;
const pageRowId = (key, page) => `${fileId(key)}-${page}`;

/** A page of `count` frames whose ids and texts carry the operation's number, so versions differ. */
function page(pageId, count, version) {
  return {
    id: pageId,
    name: `Page ${pageId}`,
    sortOrder: Number(pageId.split(":")[1]),
    frames: Array.from({ length: count }, (_, i) => ({
      id: `${pageId.split(":")[1]}:${i}`,
      name: `Frame ${i} v${version}`,
      type: "FRAME",
      textContent: `Checkout step ${i} of version ${version} with a price, a button and some copy`,
      tags: ["frame"],
      figmaUrl: `https://www.figma.com/file/x?node-id=${i}`,
      hash: `h${version}-${i}`,
    })),
  };
}

// What the test expects a file to hold: page id -> sorted "frame id|name" list.
const signature = (pages) =>
  JSON.stringify(Object.fromEntries([...pages].sort(([a], [b]) => a.localeCompare(b)).map(([id, frames]) => [id, [...frames].sort()])));

/** The next operation on the library, and the state each file would be in after it. */
function operation(version, model) {
  const key = pick(KEYS);
  const held = model.get(key);
  const kind = held && held.size > 0 ? pick(["save", "save", "partial", "delete-page", "delete-file"]) : "save";
  const size = () => (random() < 0.1 ? 10000 : between(1, 600));
  const after = new Map(held ?? []);
  let request;
  if (kind === "save" || kind === "partial") {
    const pageIds = kind === "save" ? ["0:1", "0:2", "0:3"].slice(0, between(1, 3)) : [pick(["0:1", "0:2", "0:3"])];
    const pages = pageIds.map((id) => page(id, size(), version));
    // A whole-file save keeps the rows of pages it does not carry, their frames no longer listed.
    if (kind === "save") for (const id of after.keys()) after.set(id, []);
    for (const p of pages) after.set(p.id, p.frames.map((f) => `${f.id}|${f.name}`));
    const payload = { source: "figma-plugin", syncId: `s${version}`, file: { key, name: key, url: `https://www.figma.com/file/${key}` }, pages };
    if (kind === "partial") payload.partial = true;
    request = { save: { workspaceId: WORKSPACE, payload } };
  } else if (kind === "delete-page") {
    const pageId = pick([...held.keys()]);
    after.delete(pageId);
    request = { command: "library_delete_page", args: { pageId: pageRowId(key, pageId) } };
  } else {
    after.clear();
    request = { command: "library_delete_file", args: { fileId: fileId(key) } };
  }
  return { key, kind, request, after };
}

function sql(database, query) {
  return JSON.parse(execFileSync("sqlite3", ["-json", database, query], { maxBuffer: 1 << 28 }).toString().trim() || "[]");
}

/** The newest schema step the file has recorded; 0 before the record table exists. */
function schemaVersion(database) {
  const tables = sql(database, "SELECT name FROM sqlite_master WHERE type = 'table'").map((row) => row.name);
  if (!tables.includes("_tessary_migrations")) return 0;
  return sql(database, "SELECT COALESCE(MAX(version), 0) AS version FROM _tessary_migrations")[0].version;
}

/** What the database holds for each file, after checking it is whole and its counts are true. */
function inspect(database) {
  assert.deepEqual(sql(database, "PRAGMA integrity_check"), [{ integrity_check: "ok" }]);
  // Killed while its first open was still building the schema, one step at a time: a library that
  // holds nothing yet (the next open finishes the job).
  if (schemaVersion(database) < fullSchema) return new Map(KEYS.map((key) => [key, new Map()]));
  assert.deepEqual(sql(database, "SELECT id FROM figma_pages WHERE file_id NOT IN (SELECT id FROM figma_files)"), [], "orphaned pages");
  assert.deepEqual(
    sql(database, "SELECT id FROM figma_frames WHERE page_id NOT IN (SELECT id FROM figma_pages) OR file_id NOT IN (SELECT id FROM figma_files)"),
    [],
    "orphaned frames",
  );
  assert.deepEqual(
    sql(
      database,
      `SELECT id FROM figma_files f WHERE total_pages != (SELECT COUNT(*) FROM figma_pages WHERE file_id = f.id)
         OR total_frames != (SELECT COUNT(*) FROM figma_frames WHERE file_id = f.id AND status = 'active')`,
    ),
    [],
    "file counts",
  );
  assert.deepEqual(
    sql(
      database,
      `SELECT id FROM figma_pages p WHERE EXISTS (SELECT 1 FROM figma_frames WHERE page_id = p.id AND status = 'active')
         AND frame_count != (SELECT COUNT(*) FROM figma_frames WHERE page_id = p.id AND status = 'active')`,
    ),
    [],
    "page counts of the pages a save carried",
  );
  const held = new Map(KEYS.map((key) => [key, new Map()]));
  for (const row of sql(
    database,
    `SELECT ff.figma_file_key AS key, p.figma_page_id AS page, f.figma_node_id AS id, f.name
       FROM figma_pages p JOIN figma_files ff ON ff.id = p.file_id
       LEFT JOIN figma_frames f ON f.page_id = p.id AND f.status = 'active'`,
  )) {
    const pages = held.get(row.key);
    if (!pages.has(row.page)) pages.set(row.page, []);
    if (row.id !== null) pages.get(row.page).push(`${row.id}|${row.name}`);
  }
  return held;
}

/** Starts the probe on the file; resolves answers by id. */
function startProbe(database) {
  const child = spawn(probe, [database], { stdio: ["pipe", "pipe", "ignore"] });
  const answers = new Map();
  const waiting = new Map();
  createInterface({ input: child.stdout }).on("line", (line) => {
    const answer = JSON.parse(line);
    answers.set(answer.id, answer);
    waiting.get(answer.id)?.(answer);
  });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  child.stdin.on("error", () => {}); // writes after the kill
  return {
    send(id, request) {
      child.stdin.write(`${JSON.stringify({ id, ...request })}\n`);
      return new Promise((resolve) => (answers.has(id) ? resolve(answers.get(id)) : waiting.set(id, resolve)));
    },
    answered: (id) => answers.get(id),
    kill: () => child.kill("SIGKILL"),
    exited,
  };
}

// The schema step a finished first open reaches, read from a scratch library.
let fullSchema = Infinity;

test(`${rounds} kills during saves and deletes leave every file as before or as after (seed ${seed})`, async () => {
  const folder = mkdtempSync(join(tmpdir(), "tessary-crash-"));
  const database = join(folder, "tessary-desktop.db");
  const model = new Map(KEYS.map((key) => [key, new Map()]));
  let version = 0;
  let landedAfter = 0;
  try {
    const scratch = join(folder, "scratch.db");
    const opened = startProbe(scratch);
    const payload = { source: "figma-plugin", syncId: "s0", file: { key: "alpha", name: "alpha", url: "https://www.figma.com/file/alpha" }, pages: [page("0:1", 1, 0)] };
    const first = await opened.send(0, { save: { workspaceId: WORKSPACE, payload } });
    assert.equal(first.ok, true, `a save into a fresh library: ${first.error}`);
    opened.kill();
    await opened.exited;
    fullSchema = schemaVersion(scratch);

    for (let round = 0; round < rounds; round++) {
      const library = startProbe(database);
      // A few operations that finish, then one that the kill interrupts.
      for (let done = between(0, 2); done > 0; done--) {
        const op = operation(++version, model);
        const answer = await library.send(version, op.request);
        assert.equal(answer.ok, true, `${op.kind} of ${op.key}: ${answer.error}`);
        model.set(op.key, op.after);
      }
      const op = operation(++version, model);
      const id = version;
      void library.send(id, op.request);
      const large = JSON.stringify(op.request).length > 1_000_000;
      await new Promise((r) => setTimeout(r, between(0, large ? 400 : 40)));
      library.kill();
      await library.exited;

      const held = inspect(database);
      const context = `round ${round}, ${op.kind} of ${op.key} (seed ${seed})`;
      for (const key of KEYS) {
        const actual = signature(held.get(key));
        if (key !== op.key) {
          assert.equal(actual, signature(model.get(key)), `${context}: ${key} changed`);
          continue;
        }
        const before = signature(model.get(key));
        const after = signature(op.after);
        const answered = library.answered(id)?.ok === true;
        if (answered) assert.equal(actual, after, `${context}: an answered operation was lost`);
        else assert.ok(actual === before || actual === after, `${context}: the file is neither as before nor as after`);
        if (actual === after && actual !== before) landedAfter += 1;
        model.set(key, actual === after ? op.after : model.get(key));
      }
    }
    // The kills must have fallen both before and after commits for the test to mean anything.
    assert.ok(landedAfter > 0 && landedAfter < rounds, `interrupted operations that landed: ${landedAfter} of ${rounds}`);
    console.log(`${rounds} kills; ${landedAfter} interrupted operations had committed, ${rounds - landedAfter} had not`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
