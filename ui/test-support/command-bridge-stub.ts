// Stands in for the desktop shell's command bridge: the page's real `invoke` runs, and the
// command is answered by a handler. A handler that throws makes the command fail with the
// thrown message, as the shell does.

import { onTestFinished, vi } from "vitest";

export interface CommandCall {
  command: string;
  args: Record<string, unknown>;
}

export type CommandHandler = (command: string, args: Record<string, unknown>) => unknown;

export function stubCommandBridge(handler: CommandHandler): { calls: CommandCall[] } {
  const calls: CommandCall[] = [];
  const tessary = {
    async postMessage(message: string): Promise<string> {
      const { command, args } = JSON.parse(message) as CommandCall;
      calls.push({ command, args });
      const value = await handler(command, args);
      return JSON.stringify(value ?? null);
    },
  };
  vi.stubGlobal("window", { __TESSARY_SHELL__: { version: "test" }, webkit: { messageHandlers: { tessary } } });
  return { calls };
}

/**
 * Answers one native command in a page that is otherwise not inside the shell (a jsdom window or
 * none): the command handler is installed beside the page's own globals, and goes after the test.
 */
export function stubOneShellCommand(name: string, answer: (args: Record<string, unknown>) => unknown): { calls: CommandCall[] } {
  const calls: CommandCall[] = [];
  const tessary = {
    async postMessage(message: string): Promise<string> {
      const { command, args } = JSON.parse(message) as CommandCall;
      calls.push({ command, args });
      if (command !== name) throw new Error(`command ${command} not found`);
      return JSON.stringify((await answer(args)) ?? null);
    },
  };
  const webkit = { messageHandlers: { tessary } };
  if (typeof window === "undefined") {
    vi.stubGlobal("window", { webkit });
  } else {
    Object.defineProperty(window, "webkit", { configurable: true, value: webkit });
    onTestFinished(() => void Reflect.deleteProperty(window, "webkit"));
  }
  return { calls };
}
