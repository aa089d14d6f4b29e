// Guarded access to the web view's persistent key-value storage. A read that fails counts as
// absent and a write or removal that fails is dropped: storage can be missing (a locked-down
// browser), full (a whole Figma file over the quota) or refuse access, and none of that may
// break a Figma load.

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** Writes a value; reports whether the storage took it. */
export function writeStored(key: string, value: string): boolean {
  const target = storage();
  if (!target) return false;
  try {
    target.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // Nothing to do: the value simply stays where it is.
  }
}
