// Every Figma read of the interface, over either route:
// - the session route: a GET to the local login service naming a login state; the service
//   paces, caches and makes the Figma call with that login's token;
// - the token route: a native command with an access token held by the web view.

import type {
  GetFileMetaResponse,
  GetFileNodesResponse,
  GetFileResponse,
  GetImagesResponse,
  GetMeResponse,
  GetProjectFilesResponse,
  Project,
} from "@figma/rest-api-spec";
import { invoke } from "../native/invoke";
import { readAccessToken } from "./credentials";
import { NOT_A_FILE_LINK, parseFileKey, parseTeamId } from "@tessary/extraction/figma-links";
import { callLoginService, withQuery, type QueryEntry } from "./login-service";
import { noticeSignInFailure } from "./sign-in-expiry";

export type FigmaRoute =
  | { readonly kind: "session"; readonly state: string }
  | { readonly kind: "token"; readonly accessToken: string };

export type ProjectFile = GetProjectFilesResponse["files"][number];

/** The login service proxies at most this many node ids per nodes or images request. */
export const SESSION_ROUTE_MAX_IDS = 20;

export function sessionRoute(state: string): FigmaRoute {
  return { kind: "session", state };
}

export function tokenRoute(accessToken: string = readAccessToken()): FigmaRoute {
  return { kind: "token", accessToken };
}

/**
 * The route rule: the session route whenever a login state is given, else the token route. The
 * login state is always the caller's (the application store holds it); the token is read here.
 */
export function chooseFigmaRoute(state: string | undefined, accessToken: string = readAccessToken()): FigmaRoute {
  return state ? sessionRoute(state) : tokenRoute(accessToken);
}

function requireFileKey(fileLinkOrKey: string): string {
  const key = parseFileKey(fileLinkOrKey);
  if (key) return key;
  throw new Error(fileLinkOrKey.trim() ? NOT_A_FILE_LINK : "Missing Figma file key or URL");
}

async function sessionGet<T>(route: { state: string }, path: string, entries: readonly QueryEntry[]): Promise<T> {
  try {
    return await callLoginService<T>(withQuery(path, [["state", route.state], ...entries]));
  } catch (failure) {
    noticeSignInFailure(failure);
    throw failure;
  }
}

function sessionIds(nodeIds: readonly string[]): string {
  return nodeIds.slice(0, SESSION_ROUTE_MAX_IDS).join(",");
}

export async function getFigmaFile(route: FigmaRoute, fileLinkOrKey: string): Promise<GetFileResponse> {
  const fileKey = requireFileKey(fileLinkOrKey);
  if (route.kind === "token") return invoke("figma_get_file", { accessToken: route.accessToken, fileKey });
  return sessionGet(route, "/api/figma/file", [["key", fileKey]]);
}

export async function getFigmaFileShallow(route: FigmaRoute, fileLinkOrKey: string, depth = 2): Promise<GetFileResponse> {
  const fileKey = requireFileKey(fileLinkOrKey);
  if (route.kind === "token") {
    return invoke("figma_get_file_shallow", { accessToken: route.accessToken, fileKey, depth });
  }
  return sessionGet(route, "/api/figma/file", [["key", fileKey], ["depth", String(depth)]]);
}

/** On the session route only the first 20 ids are requested; callers batch by 20. */
export async function getFigmaNodes(
  route: FigmaRoute,
  fileLinkOrKey: string,
  nodeIds: readonly string[],
  depth = 1,
): Promise<GetFileNodesResponse> {
  const fileKey = requireFileKey(fileLinkOrKey);
  if (route.kind === "token") {
    return invoke("figma_get_file_nodes", { accessToken: route.accessToken, fileKey, nodeIds: [...nodeIds], depth });
  }
  return sessionGet(route, "/api/figma/nodes", [["key", fileKey], ["ids", sessionIds(nodeIds)], ["depth", String(depth)]]);
}

/** A file's metadata: its last change (`last_touched_at`) and version, without its content. */
export async function getFigmaFileMeta(route: FigmaRoute, fileLinkOrKey: string): Promise<GetFileMetaResponse> {
  const fileKey = requireFileKey(fileLinkOrKey);
  if (route.kind === "token") return invoke("figma_get_file_meta", { accessToken: route.accessToken, fileKey });
  return sessionGet(route, "/api/figma/file-meta", [["key", fileKey]]);
}

/** On the session route only the first 20 ids are requested; callers batch by 20. */
export async function getFigmaImages(
  route: FigmaRoute,
  fileLinkOrKey: string,
  nodeIds: readonly string[],
  scale = 1,
): Promise<GetImagesResponse> {
  const fileKey = requireFileKey(fileLinkOrKey);
  if (route.kind === "token") {
    return invoke("figma_get_images", { accessToken: route.accessToken, fileKey, nodeIds: [...nodeIds], scale });
  }
  return sessionGet(route, "/api/figma/images", [["key", fileKey], ["ids", sessionIds(nodeIds)], ["scale", String(scale)]]);
}

export async function getFigmaMe(route: FigmaRoute): Promise<GetMeResponse> {
  if (route.kind === "token") return invoke("figma_get_me", { accessToken: route.accessToken });
  return sessionGet(route, "/api/figma/me", []);
}

export async function getTeamProjects(route: FigmaRoute, teamLinkOrId: string): Promise<Project[]> {
  const teamId = parseTeamId(teamLinkOrId);
  if (!teamId) throw new Error("Missing Figma team ID or team URL");
  const result =
    route.kind === "token"
      ? await invoke<{ projects?: Project[] }>("figma_get_team_projects", { accessToken: route.accessToken, teamId })
      : await sessionGet<{ projects?: Project[] }>(route, "/api/figma/team-projects", [["teamId", teamId]]);
  return result?.projects ?? [];
}

export async function getProjectFiles(route: FigmaRoute, projectId: string): Promise<ProjectFile[]> {
  const id = String(projectId ?? "").trim();
  if (!id) throw new Error("Missing Figma project ID");
  const result =
    route.kind === "token"
      ? await invoke<{ files?: ProjectFile[] }>("figma_get_project_files", { accessToken: route.accessToken, projectId: id })
      : await sessionGet<{ files?: ProjectFile[] }>(route, "/api/figma/project-files", [["projectId", id]]);
  return result?.files ?? [];
}
