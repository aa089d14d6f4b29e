// A fake Figma reachable by both routes at once: the command bridge (token route) and the
// login service's proxy endpoints (session route). Every read is recorded in one common form,
// so a test can check what was asked without caring which route asked it. Failures reach the
// page as each route delivers them: a command's failure text, or a 500 with the JSON error body.

import { stubCommandBridge } from "./command-bridge-stub";
import { stubLoginService } from "./login-service-stub";

export interface FigmaRead {
  route: "token" | "session";
  operation: "file" | "file-meta" | "nodes" | "images" | "me" | "team-projects" | "project-files";
  key?: string;
  ids?: string[];
  depth?: number;
  scale?: number;
  /** The login state (session route) or access token (token route) the read was made with. */
  credential: string;
}

/** Answers one read; throws an Error to make it fail with that message. */
export type FigmaAnswer = (read: FigmaRead) => unknown;

const COMMAND_OPERATIONS: Record<string, FigmaRead["operation"]> = {
  figma_get_file: "file",
  figma_get_file_shallow: "file",
  figma_get_file_nodes: "nodes",
  figma_get_file_meta: "file-meta",
  figma_get_images: "images",
  figma_get_me: "me",
  figma_get_team_projects: "team-projects",
  figma_get_project_files: "project-files",
};

// Like the native commands and Figma itself, at most 20 ids are served per read.
const firstTwenty = (ids: string[]) => ids.slice(0, 20);

/** A read of the session route as recorded here, from the login service's path and query. */
export function sessionRead(path: string, query: URLSearchParams): FigmaRead {
  const operation = path.replace("/api/figma/", "") as FigmaRead["operation"];
  const read: FigmaRead = { route: "session", operation, credential: query.get("state") ?? "" };
  if (query.has("key")) read.key = query.get("key")!;
  if (query.has("ids")) read.ids = query.get("ids")!.split(",");
  if (query.has("depth")) read.depth = Number(query.get("depth"));
  if (query.has("scale")) read.scale = Number(query.get("scale"));
  return read;
}

export function serveFigma(answer: FigmaAnswer): { reads: FigmaRead[] } {
  const reads: FigmaRead[] = [];
  const run = async (read: FigmaRead) => {
    reads.push(read);
    return answer(read);
  };

  stubCommandBridge((command, args) => {
    const operation = COMMAND_OPERATIONS[command];
    if (!operation) throw new Error(`Unknown command ${command}`);
    const read: FigmaRead = { route: "token", operation, credential: String(args.accessToken ?? "") };
    if (typeof args.fileKey === "string") read.key = args.fileKey;
    if (Array.isArray(args.nodeIds)) read.ids = firstTwenty(args.nodeIds as string[]);
    if (typeof args.depth === "number") read.depth = args.depth;
    if (typeof args.scale === "number") read.scale = args.scale;
    return run(read);
  });

  stubLoginService(async (path, query) => {
    try {
      return { body: await run(sessionRead(path, query)) };
    } catch (failure) {
      return { status: 500, body: { ok: false, error: (failure as Error).message } };
    }
  });

  return { reads };
}

interface TreeNode {
  id: string;
  children?: readonly TreeNode[];
}

/** A copy of a node cut below the given depth (the node itself is depth 0), as Figma answers. */
export function cutToDepth<T extends TreeNode>(node: T, depth: number): T {
  const { children, ...rest } = node;
  if (!children || depth <= 0) return rest as unknown as T;
  return { ...rest, children: children.map((child) => cutToDepth(child, depth - 1)) } as unknown as T;
}

function findNode(root: TreeNode, id: string): TreeNode | undefined {
  const stack = [root];
  while (stack.length) {
    const node = stack.pop()!;
    if (node.id === id) return node;
    if (node.children) stack.push(...node.children);
  }
  return undefined;
}

export const renderLink = (id: string) => `https://figma-renders.test/${encodeURIComponent(id)}.jpg`;

/** Figma serving one whole file: file reads (with depth), node reads and renders. */
export function answerFromFile(file: { name: string; document: TreeNode }): FigmaAnswer {
  return (read) => {
    switch (read.operation) {
      case "file":
        return read.depth === undefined ? file : { ...file, document: cutToDepth(file.document, read.depth) };
      case "nodes": {
        const nodes: Record<string, { document: TreeNode } | null> = {};
        for (const id of read.ids ?? []) {
          const node = findNode(file.document, id);
          nodes[id] = node ? { document: cutToDepth(node, read.depth ?? 1) } : null;
        }
        return { name: file.name, nodes };
      }
      case "images":
        return { err: null, images: Object.fromEntries((read.ids ?? []).map((id) => [id, renderLink(id)])) };
      default:
        throw new Error(`Not served: ${read.operation}`);
    }
  };
}
