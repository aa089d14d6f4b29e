import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import type { LibraryRepository } from "../library/library-repository";
import { createNativeLibraryRepository } from "../library/native-library-repository";
import type { NativeLibraryTransport } from "../native/library-transport";

// The native library on a fresh database file in a temporary folder, reached through the library
// probe: the same command table the desktop window calls, over a pipe. Tests of the interface run
// on it as the app does.

const here = dirname(fileURLToPath(import.meta.url));
export const LIBRARY_PROBE =
  process.env.TESSARY_LIBRARY_PROBE ?? resolve(here, "../../build/tools/tessary_library_probe");

export interface NativeTestLibrary {
  file: string;
  repository: LibraryRepository;
  transport: NativeLibraryTransport;
  /** Every later write carries this time; null for the real clock. */
  setClock(time: string | null): Promise<void>;
  /** Saves a payload as the plugin posts one to the bridge; gives the file row id. */
  postFromPlugin(payload: unknown): Promise<string>;
  /** Rows straight from the file, for checking what a call left behind. */
  rows<T = Record<string, unknown>>(query: string, ...params: unknown[]): T[];
  dispose(): Promise<void>;
}

// Requests sent to any probe and not yet answered, so tests can wait for the library to be idle.
let unanswered = 0;
let whenIdle: (() => void)[] = [];

/** Whether any native test library is still working on a request. */
export function nativeLibraryBusy(): boolean {
  return unanswered > 0;
}

/** Resolves once no native test library has a request unanswered. */
export function nativeLibraryIdle(): Promise<void> {
  if (unanswered === 0) return Promise.resolve();
  return new Promise((resolve) => whenIdle.push(resolve));
}

function answered() {
  unanswered -= 1;
  if (unanswered === 0) {
    const waiting = whenIdle;
    whenIdle = [];
    for (const resolve of waiting) resolve();
  }
}

interface Answer {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

export function createNativeTestLibrary(options: { workspaceId?: () => string } = {}): NativeTestLibrary {
  if (!existsSync(LIBRARY_PROBE)) {
    throw new Error(`The library probe is missing at ${LIBRARY_PROBE}: build the project first (make build)`);
  }
  const folder = mkdtempSync(join(tmpdir(), "tessary-library-"));
  const file = join(folder, "tessary-desktop.db");
  const probe: ChildProcessWithoutNullStreams = spawn(LIBRARY_PROBE, [file], { stdio: ["pipe", "pipe", "pipe"] });
  const waiting = new Map<number, { resolve(value: unknown): void; reject(error: Error): void }>();
  let sent = 0;
  let exited = false;
  createInterface({ input: probe.stdout }).on("line", (line) => {
    const answer = JSON.parse(line) as Answer;
    const caller = waiting.get(answer.id);
    if (!caller) return;
    waiting.delete(answer.id);
    if (answer.ok) caller.resolve(answer.value);
    else caller.reject(new Error(answer.error));
    answered();
  });
  probe.on("exit", () => {
    exited = true;
    for (const caller of waiting.values()) {
      caller.reject(new Error("The library probe ended"));
      answered();
    }
    waiting.clear();
  });
  const request = (message: Record<string, unknown>): Promise<unknown> =>
    new Promise((resolve, reject) => {
      if (exited) return reject(new Error("The library probe ended"));
      const id = ++sent;
      waiting.set(id, { resolve, reject });
      unanswered += 1;
      probe.stdin.write(`${JSON.stringify({ id, ...message })}\n`);
    });
  const transport: NativeLibraryTransport = {
    invoke: async <T,>(command: string, args: Record<string, unknown>) => (await request({ command, args })) as T,
    save: async (workspaceId, payloadText) =>
      ((await request({ save: { workspaceId, payload: JSON.parse(payloadText) } })) as { fileId: string }).fileId,
  };
  let reader: Database.Database | undefined;
  return {
    file,
    transport,
    repository: createNativeLibraryRepository(transport, options),
    setClock: async (time) => void (await request({ clock: time })),
    postFromPlugin: async (payload) => (await request({ bridge: payload })) as string,
    rows: <T,>(query: string, ...params: unknown[]) => {
      reader ??= new Database(file, { readonly: true });
      return reader.prepare(query).all(...params) as T[];
    },
    async dispose() {
      reader?.close();
      probe.stdin.end();
      if (!exited) await new Promise((done) => probe.once("exit", done));
      rmSync(folder, { recursive: true, force: true });
    },
  };
}
