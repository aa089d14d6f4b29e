import { stubCommandBridge } from "../test-support/command-bridge-stub";
import { stubLoginService, stubUnreachableLoginService } from "../test-support/login-service-stub";
import { useMemoryStorage } from "../test-support/memory-storage";
import { ACCESS_TOKEN_KEY, readLoginState, storeLoginState } from "./credentials";
import {
  chooseFigmaRoute,
  getFigmaFile,
  getFigmaFileMeta,
  getFigmaFileShallow,
  getFigmaImages,
  getFigmaMe,
  getFigmaNodes,
  getProjectFiles,
  getTeamProjects,
  sessionRoute,
  tokenRoute,
  type FigmaRoute,
} from "./figma-api";
import { RECONNECT_BEFORE_IMPORT_MESSAGE, resolveImportRoute } from "./import-route";
import { callLoginService, clearLoginSessions, getLoginSession, startFigmaLogin } from "./login-service";

const storage = useMemoryStorage();

const LINK = "https://www.figma.com/design/K1/Checkout?node-id=1-2";
const ids = (count: number) => Array.from({ length: count }, (_, i) => `${i + 1}:${i + 2}`);
const BASE = "http://127.0.0.1:8787";

type Call = (route: FigmaRoute) => Promise<unknown>;

describe("Figma reads on the token route", () => {
  it.each<[string, Call, string, Record<string, unknown>]>([
    ["getFigmaFile", (r) => getFigmaFile(r, LINK), "figma_get_file", { fileKey: "K1" }],
    ["getFigmaFileShallow", (r) => getFigmaFileShallow(r, LINK), "figma_get_file_shallow", { fileKey: "K1", depth: 2 }],
    ["getFigmaFileShallow with depth 1", (r) => getFigmaFileShallow(r, "K1", 1), "figma_get_file_shallow", { fileKey: "K1", depth: 1 }],
    ["getFigmaNodes with 25 ids, all passed on", (r) => getFigmaNodes(r, LINK, ids(25)), "figma_get_file_nodes", { fileKey: "K1", nodeIds: ids(25), depth: 1 }],
    ["getFigmaImages", (r) => getFigmaImages(r, "K1", ["1:2"], 0.5), "figma_get_images", { fileKey: "K1", nodeIds: ["1:2"], scale: 0.5 }],
    ["getFigmaFileMeta", (r) => getFigmaFileMeta(r, LINK), "figma_get_file_meta", { fileKey: "K1" }],
    ["getFigmaMe", (r) => getFigmaMe(r), "figma_get_me", {}],
    ["getTeamProjects", (r) => getTeamProjects(r, "https://www.figma.com/files/team/123/T"), "figma_get_team_projects", { teamId: "123" }],
    ["getProjectFiles", (r) => getProjectFiles(r, "77"), "figma_get_project_files", { projectId: "77" }],
  ])("%s calls its command with the token", async (_name, call, command, args) => {
    const bridge = stubCommandBridge(() => ({ ok: true }));
    await call(tokenRoute("figd_T"));
    expect(bridge.calls).toEqual([{ command, args: { accessToken: "figd_T", ...args } }]);
  });

  it("passes the command's failure text on unchanged", async () => {
    stubCommandBridge(() => {
      throw new Error("Figma Nodes API returned 404 Not Found: {\"status\":404}");
    });
    await expect(getFigmaNodes(tokenRoute("t"), "K1", ["1:2"])).rejects.toThrow(
      "Figma Nodes API returned 404 Not Found: {\"status\":404}",
    );
  });
});

describe("Figma reads on the session route", () => {
  it.each<[string, Call, string]>([
    ["getFigmaFile", (r) => getFigmaFile(r, LINK), "/api/figma/file?state=tessary-1&key=K1"],
    ["getFigmaFileShallow", (r) => getFigmaFileShallow(r, LINK), "/api/figma/file?state=tessary-1&key=K1&depth=2"],
    ["getFigmaNodes with 25 ids, cut at 20", (r) => getFigmaNodes(r, LINK, ids(25)),
      `/api/figma/nodes?state=tessary-1&key=K1&ids=${encodeURIComponent(ids(20).join(","))}&depth=1`],
    ["getFigmaNodes with a depth", (r) => getFigmaNodes(r, "K1", ["1:2", "3:4"], 2),
      "/api/figma/nodes?state=tessary-1&key=K1&ids=1%3A2%2C3%3A4&depth=2"],
    ["getFigmaImages", (r) => getFigmaImages(r, "K1", ["1:2", "3:4"]),
      "/api/figma/images?state=tessary-1&key=K1&ids=1%3A2%2C3%3A4&scale=1"],
    ["getFigmaImages at half scale", (r) => getFigmaImages(r, "K1", ["1:2"], 0.5),
      "/api/figma/images?state=tessary-1&key=K1&ids=1%3A2&scale=0.5"],
    ["getFigmaMe", (r) => getFigmaMe(r), "/api/figma/me?state=tessary-1"],
    ["getFigmaFileMeta", (r) => getFigmaFileMeta(r, LINK), "/api/figma/file-meta?state=tessary-1&key=K1"],
    ["getTeamProjects", (r) => getTeamProjects(r, "12345678"), "/api/figma/team-projects?state=tessary-1&teamId=12345678"],
    ["getProjectFiles", (r) => getProjectFiles(r, "77"), "/api/figma/project-files?state=tessary-1&projectId=77"],
  ])("%s sends its GET with the state", async (_name, call, pathAndQuery) => {
    const http = stubLoginService(() => ({ body: {} }));
    await call(sessionRoute("tessary-1"));
    expect(http.urls).toEqual([BASE + pathAndQuery]);
  });

  it("percent-encodes every query value", async () => {
    const http = stubLoginService(() => ({ body: {} }));
    await getFigmaFile(sessionRoute("a b&c=d"), "K-1_x");
    expect(http.urls).toEqual([`${BASE}/api/figma/file?state=a%20b%26c%3Dd&key=K-1_x`]);
  });

  it.each(["K/1", "https://example.com/file/K1", "https://www.figma.com/files/recent"])(
    "refuses %j before any request: it carries no file key",
    async (text) => {
      const http = stubLoginService(() => ({ body: {} }));
      await expect(getFigmaFile(sessionRoute("s"), text)).rejects.toThrow("This doesn't look like a link to a Figma file.");
      expect(http.urls).toEqual([]);
    },
  );

  it("goes by the login state it is given, never by the stored one", async () => {
    storeLoginState("tessary-9");
    const http = stubLoginService(() => ({ body: {} }));
    await getFigmaMe(sessionRoute("tessary-1"));
    expect(http.urls).toEqual([`${BASE}/api/figma/me?state=tessary-1`]);
  });

  it("fails with the service's error text", async () => {
    stubLoginService(() => ({ status: 500, body: { ok: false, error: "Figma API 429 Too Many Requests retry-after=30: {}" } }));
    await expect(getFigmaFile(sessionRoute("s"), "K1")).rejects.toThrow("Figma API 429 Too Many Requests retry-after=30: {}");
  });
});

describe("lists and missing input", () => {
  it("gives the projects and files of the result, or empty lists when absent", async () => {
    stubCommandBridge((command) =>
      command === "figma_get_team_projects" ? { name: "T", projects: [{ id: "1", name: "P" }] } : { name: "P" },
    );
    expect(await getTeamProjects(tokenRoute("t"), "12345678")).toEqual([{ id: "1", name: "P" }]);
    expect(await getProjectFiles(tokenRoute("t"), "1")).toEqual([]);
  });

  it.each<[string, Call, string]>([
    ["a blank file key", (r) => getFigmaFile(r, "  "), "Missing Figma file key or URL"],
    ["a blank key for nodes", (r) => getFigmaNodes(r, "", ["1:2"]), "Missing Figma file key or URL"],
    ["a blank key for images", (r) => getFigmaImages(r, "", ["1:2"]), "Missing Figma file key or URL"],
    ["a 7-digit team id", (r) => getTeamProjects(r, "1234567"), "Missing Figma team ID or team URL"],
    ["a blank project id", (r) => getProjectFiles(r, " "), "Missing Figma project ID"],
  ])("fails on %s before any request", async (_case, call, message) => {
    const bridge = stubCommandBridge(() => ({}));
    const http = stubLoginService(() => ({ body: {} }));
    await expect(call(tokenRoute("t"))).rejects.toThrow(message);
    await expect(call(sessionRoute("s"))).rejects.toThrow(message);
    expect(bridge.calls).toEqual([]);
    expect(http.urls).toEqual([]);
  });
});

describe("route rule", () => {
  it.each([
    ["a non-empty state", "tessary-1", "figd_T", { kind: "session", state: "tessary-1" }],
    ["an empty state", "", "figd_T", { kind: "token", accessToken: "figd_T" }],
    ["an empty state and no token", "", "", { kind: "token", accessToken: "" }],
  ])("takes the right route for %s", (_case, state, token, route) => {
    expect(chooseFigmaRoute(state, token)).toEqual(route);
  });

  it("reads the stored token when given none, and never the stored login state", () => {
    storage().setItem(ACCESS_TOKEN_KEY, "figd_S");
    storeLoginState("tessary-2");
    expect(chooseFigmaRoute(undefined)).toEqual({ kind: "token", accessToken: "figd_S" });
    expect(chooseFigmaRoute("tessary-3")).toEqual({ kind: "session", state: "tessary-3" });
  });
});

describe("callLoginService", () => {
  it.each([
    ["a failure status with an error", 401, { ok: false, error: "No connected Figma session" }, "No connected Figma session"],
    ["ok false on a success status", 200, { ok: false, error: "Not ready" }, "Not ready"],
    ["a failure status without an error", 404, { ok: false }, "Tessary dev auth server returned 404"],
    ["ok false without an error", 200, { ok: false }, "Tessary dev auth server returned 200"],
  ])("fails on %s", async (_case, status, body, message) => {
    stubLoginService(() => ({ status, body }));
    await expect(callLoginService("/health")).rejects.toThrow(message);
  });

  it("fails with the JSON reader's own message on a body that is not JSON", async () => {
    stubLoginService(() => ({ body: "<html>" }));
    const parseMessage = (() => {
      try {
        JSON.parse("<html>");
      } catch (error) {
        return (error as Error).message;
      }
    })();
    await expect(callLoginService("/health")).rejects.toThrow(parseMessage);
  });

  it("fails with the web view's network error when nothing listens", async () => {
    stubUnreachableLoginService("Load failed");
    await expect(callLoginService("/health")).rejects.toThrow("Load failed");
  });
});

describe("login calls", () => {
  it("starts a login and leaves its state to the caller to take", async () => {
    const http = stubLoginService(() => ({ body: { state: "tessary-5", authUrl: "https://www.figma.com/oauth?x", redirectUri: "r" } }));
    const started = await startFigmaLogin();
    expect(started).toMatchObject({ state: "tessary-5", authUrl: "https://www.figma.com/oauth?x" });
    expect(readLoginState()).toBe("");
    expect(http.urls).toEqual([`${BASE}/api/auth/figma/start`]);
  });

  it("checks a session and clears all sessions", async () => {
    const http = stubLoginService((path) => ({
      body: path.endsWith("/session") ? { connected: true, state: "tessary-7", connectedAt: "1" } : { ok: true },
    }));
    expect(await getLoginSession("")).toEqual({ connected: true, state: "tessary-7", connectedAt: "1" });
    await clearLoginSessions();
    expect(http.urls).toEqual([`${BASE}/api/auth/figma/session?state=`, `${BASE}/api/auth/figma/clear`]);
  });
});

describe("resolveImportRoute", () => {
  it.each([
    ["the session the service chose", { connected: true, state: "tessary-new" }, "tessary-new"],
    ["the panel's state when the service names none", { connected: true }, "tessary-panel"],
  ])("takes %s and leaves storing it to the caller", async (_case, session, expected) => {
    stubLoginService(() => ({ body: session }));
    expect(await resolveImportRoute("tessary-panel")).toBe(expected);
    expect(readLoginState()).toBe("");
  });

  it("takes the token route when no session is connected but a token is stored", async () => {
    storage().setItem(ACCESS_TOKEN_KEY, "figd_T");
    const forget = vi.fn();
    stubLoginService(() => ({ body: { connected: false } }));
    expect(await resolveImportRoute("tessary-panel", forget)).toBe("");
    expect(forget).not.toHaveBeenCalled();
  });

  it("asks to reconnect and forgets the account when there is neither", async () => {
    const forget = vi.fn();
    stubLoginService(() => ({ body: { connected: false } }));
    await expect(resolveImportRoute("", forget)).rejects.toThrow(RECONNECT_BEFORE_IMPORT_MESSAGE);
    expect(forget).toHaveBeenCalledOnce();
  });

  it("lets a failed session check through unchanged", async () => {
    storage().setItem(ACCESS_TOKEN_KEY, "figd_T");
    stubUnreachableLoginService("Failed to fetch");
    await expect(resolveImportRoute("tessary-panel")).rejects.toThrow("Failed to fetch");
  });
});
