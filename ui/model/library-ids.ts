// Library row ids are composed from the workspace and Figma's own ids, never generated, so
// saving the same file again lands on the same rows.

export const LOCAL_WORKSPACE_ID = "local-workspace";
export const CURRENT_USER_KEY = "tessary-current-user";
/** Set while the designer explores the sample library without signing in. */
export const EXPLORING_SAMPLE_KEY = "tessary-exploring-sample";

interface StoredUser {
  id?: unknown;
  email?: unknown;
}

/** The workspace of a current-user record: its id, or its e-mail when the id is empty. */
export function workspaceIdForUser(user: StoredUser | null | undefined): string {
  if (!user || typeof user !== "object") return LOCAL_WORKSPACE_ID;
  const owner = nonEmptyText(user.id) ?? nonEmptyText(user.email);
  if (!owner) return LOCAL_WORKSPACE_ID;
  return `workspace-${owner.replace(/[^A-Za-z0-9_-]/g, "_")}`;
}

/**
 * The workspace of the stored current user; "local-workspace" when there is none to read, or
 * while the sample library is explored, so the sample never lands in a designer's own library.
 */
export function currentWorkspaceId(storage: Storage | undefined = webStorage()): string {
  try {
    if (storage?.getItem(EXPLORING_SAMPLE_KEY) === "1") return LOCAL_WORKSPACE_ID;
    const text = storage?.getItem(CURRENT_USER_KEY);
    return text ? workspaceIdForUser(JSON.parse(text) as StoredUser) : LOCAL_WORKSPACE_ID;
  } catch {
    return LOCAL_WORKSPACE_ID;
  }
}

export function fileRowId(workspaceId: string, fileKey: string): string {
  return `file-${workspaceId}-${fileKey}`;
}

/** Page and frame rows both hang off the file row id, followed by Figma's node id. */
export function nodeRowId(fileId: string, nodeId: string): string {
  return `${fileId}-${nodeId}`;
}

export function newSearchEventId(): string {
  return `search-${randomUuid()}`;
}

export function newSyncJobId(): string {
  return `sync-${randomUuid()}`;
}

/** ISO-8601 UTC with milliseconds and a trailing "Z". */
export function nowTimestamp(): string {
  return new Date().toISOString();
}

export function webStorage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

function nonEmptyText(value: unknown): string | undefined {
  if (typeof value === "string") return value || undefined;
  if (typeof value === "number") return String(value);
  return undefined;
}

// randomUUID exists only in secure contexts; a page served over plain http from another
// machine still needs event ids, so build the same version-4 form from random bytes.
function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}
