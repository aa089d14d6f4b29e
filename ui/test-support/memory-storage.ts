// An in-memory stand-in for the web view's localStorage, for tests in the node environment.
// It can be given a quota (writes beyond it fail like a full storage) or made unusable.

import { afterEach, beforeEach, vi } from "vitest";

export class MemoryStorage implements Storage {
  readonly items = new Map<string, string>();
  /** Most characters (keys and values) the storage holds; beyond it, writes fail. */
  quota = Infinity;
  /** When true every access fails, as when the storage is disabled. */
  unusable = false;

  private guard(): void {
    if (this.unusable) throw new DOMException("The operation is insecure.", "SecurityError");
  }

  get length(): number {
    this.guard();
    return this.items.size;
  }

  clear(): void {
    this.guard();
    this.items.clear();
  }

  getItem(key: string): string | null {
    this.guard();
    return this.items.get(key) ?? null;
  }

  key(index: number): string | null {
    this.guard();
    return [...this.items.keys()][index] ?? null;
  }

  removeItem(key: string): void {
    this.guard();
    this.items.delete(key);
  }

  setItem(key: string, value: string): void {
    this.guard();
    let used = key.length + String(value).length;
    for (const [k, v] of this.items) if (k !== key) used += k.length + v.length;
    if (used > this.quota) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.items.set(key, String(value));
  }
}

/** Installs a fresh MemoryStorage as `localStorage` before each test and removes it after. */
export function useMemoryStorage(): () => MemoryStorage {
  let storage = new MemoryStorage();
  beforeEach(() => {
    storage = new MemoryStorage();
    vi.stubGlobal("localStorage", storage);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });
  return () => storage;
}
