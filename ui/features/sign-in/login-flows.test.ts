import { stubCommandBridge } from "../../test-support/command-bridge-stub";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { ACCESS_TOKEN_KEY, readLoginState, storeLoginState } from "../../figma/credentials";
import { LOGIN_SERVICE_UNREACHABLE_MESSAGE } from "../../figma/messages";
import { stubUnreachableLoginService } from "../../test-support/login-service-stub";
import { CONNECT_STATUS, LOGIN_FOUND_STATUS, LOGIN_PENDING_STATUS, createConnectionPanelStore } from "./connection-panel-store";
import { LOGIN_POLL_INTERVAL_MS, LOGIN_POLL_MAX_ATTEMPTS } from "./login-poll";
import type { LoginWindow } from "./login-window";
import { FIGMA_ACCOUNT_KEY } from "../../model/current-user";
import { LOGIN_WAITING_MESSAGE, createOnboardingStore } from "./onboarding-store";
import { ACCOUNT, FAKE_TIMERS, USER, createTestStore, serveHeldAccountCheck, serveLoginService, settle, storeSignedIn } from "../../test-support/store-kit";

const storage = useMemoryStorage();
afterEach(() => vi.useRealTimers());

const AUTH_URL = "https://www.figma.com/oauth?client_id=abc&state=tessary-5";

function fakeWindow(): LoginWindow & { shown: string[]; texts: string[] } {
  const shown: string[] = [];
  const texts: string[] = [];
  return { shown, texts, show: (url) => void shown.push(url), showText: (text) => void texts.push(text) };
}

function onboarding(options: { window?: LoginWindow | null } = {}) {
  const app = createTestStore();
  const opened: string[] = [];
  const screen = createOnboardingStore(app, {
    openLoginWindow: () => options.window ?? null,
    openExternal: async (url) => void opened.push(url),
  });
  return { app, screen, opened };
}

const sessionsAsked = (paths: string[]) =>
  paths.filter((path) => path.startsWith("/api/auth/figma/session")).map((path) => new URLSearchParams(path.split("?")[1]).get("state"));

describe("the onboarding screen", () => {
  it("starts polling at once when a login state is stored, and opens the import view once connected", async () => {
    storeLoginState("tessary-1");
    const service = serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
    const { app, screen } = onboarding();

    screen.getState().start();
    await settle();

    expect(service.paths()).toEqual(["/api/auth/figma/session?state=tessary-1", "/api/figma/me?state=tessary-1"]);
    expect(app.getState()).toMatchObject({ figmaUser: ACCOUNT, activeView: "import", currentUser: { id: "1234", name: "ana" } });
    expect(screen.getState().status).toBe("Connected with Figma as ana.");
  });

  it("takes over a different state named by the service and polls with it", async () => {
    storeLoginState("tessary-1");
    const service = serveLoginService({ session: () => ({ connected: true, state: "tessary-2" }), me: () => ACCOUNT });
    const { app, screen } = onboarding();

    screen.getState().start();
    await settle();

    expect(readLoginState()).toBe("tessary-2");
    expect(app.getState().loginState).toBe("tessary-2");
    expect(sessionsAsked(service.paths())).toEqual(["tessary-1", "tessary-2"]);
    expect(service.paths()).toContain("/api/figma/me?state=tessary-2");
    expect(app.getState().isFigmaConnected).toBe(true);
  });

  it.each([
    ["its handle", { id: "42", handle: "zed", email: "z@example.com" }, "zed"],
    ["its e-mail without a handle", { id: "42", handle: "", email: "z@example.com" }, "z@example.com"],
    ["its id without handle and e-mail", { id: "42", handle: "", email: "" }, "42"],
  ])("greets an account by %s", async (_case, account, label) => {
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: true }), me: () => account });
    const { screen } = onboarding();
    screen.getState().start();
    await settle();
    expect(screen.getState().status).toBe(`Connected with Figma as ${label}.`);
  });

  it("gives up after 90 attempts with the waiting message", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    storeLoginState("tessary-1");
    const service = serveLoginService({ session: () => ({ connected: false }) });
    const { screen } = onboarding();

    screen.getState().start();
    for (let i = 1; i < LOGIN_POLL_MAX_ATTEMPTS; i++) {
      await vi.advanceTimersByTimeAsync(LOGIN_POLL_INTERVAL_MS);
    }
    await settle();
    expect(screen.getState().status).toBe(LOGIN_WAITING_MESSAGE);
    await vi.advanceTimersByTimeAsync(LOGIN_POLL_INTERVAL_MS * 5);
    expect(sessionsAsked(service.paths())).toHaveLength(LOGIN_POLL_MAX_ATTEMPTS);
  });

  it("keeps polling quietly through failing attempts", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    storeLoginState("tessary-1");
    let attempts = 0;
    serveLoginService({
      session: () => (++attempts < 3 ? new Error("Tessary dev auth server returned 502") : { connected: true }),
      me: () => ACCOUNT,
    });
    const { app, screen } = onboarding();
    screen.getState().start();
    await vi.advanceTimersByTimeAsync(LOGIN_POLL_INTERVAL_MS * 2);
    await settle();
    expect(screen.getState().status).toBe("Connected with Figma as ana.");
    expect(app.getState().isFigmaConnected).toBe(true);
  });

  it("ignores answers that arrive after the screen went away", async () => {
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: true }), me: () => ACCOUNT });
    const { app, screen } = onboarding();
    screen.getState().start();
    screen.getState().stop();
    await settle();
    expect(app.getState().isFigmaConnected).toBe(false);
  });

  it("starts a login in the empty window opened in the click, then polls for it", async () => {
    const window = fakeWindow();
    const service = serveLoginService({ start: () => ({ state: "tessary-5", authUrl: AUTH_URL }) });
    const { app, screen } = onboarding({ window });
    screen.getState().start();
    const statuses: string[] = [];
    screen.subscribe((state) => statuses.push(state.status));

    const running = screen.getState().continueWithFigma();
    expect(screen.getState()).toMatchObject({ busy: true, status: "Opening Figma authorization..." });
    await running;
    await settle();

    expect(window.shown).toEqual([AUTH_URL]);
    expect(screen.getState()).toMatchObject({
      busy: false,
      status: "Complete Figma authorization, then return to Tessary and check the connection.",
    });
    expect(app.getState().loginState).toBe("tessary-5");
    expect(readLoginState()).toBe("tessary-5");
    expect(sessionsAsked(service.paths())).toEqual(["tessary-5"]);
  });

  it("opens the address through openExternal when no window could be opened first", async () => {
    serveLoginService({ start: () => ({ state: "tessary-5", authUrl: AUTH_URL }) });
    const { screen, opened } = onboarding({ window: null });
    await screen.getState().continueWithFigma();
    expect(opened).toEqual([AUTH_URL]);
  });

  it("shows an unreachable login service in the status and in the empty window", async () => {
    const window = fakeWindow();
    stubUnreachableLoginService("Failed to fetch");
    const { screen } = onboarding({ window });
    await screen.getState().continueWithFigma();
    expect(screen.getState()).toMatchObject({ busy: false, status: LOGIN_SERVICE_UNREACHABLE_MESSAGE });
    expect(window.texts).toEqual([LOGIN_SERVICE_UNREACHABLE_MESSAGE]);
  });

  it("follows the second login when Continue with Figma is pressed twice", async () => {
    let started = 0;
    const service = serveLoginService({ start: () => ({ state: `tessary-${++started}`, authUrl: AUTH_URL }) });
    const { screen } = onboarding();
    screen.getState().start();
    await screen.getState().continueWithFigma();
    await screen.getState().continueWithFigma();
    await settle();
    expect(readLoginState()).toBe("tessary-2");
    expect(sessionsAsked(service.paths())).toEqual(["tessary-1", "tessary-2"]);
  });
});

describe("the connection panel", () => {
  function panel() {
    const app = createTestStore();
    const opened: string[] = [];
    const store = createConnectionPanelStore(app, { openLoginWindow: () => null, openExternal: async (url) => void opened.push(url) });
    return { app, panel: store, opened };
  }

  it.each([
    ["a stored login state", "tessary-1", LOGIN_FOUND_STATUS],
    ["no login state", "", CONNECT_STATUS],
  ])("starts with the right status for %s", (_case, state, status) => {
    if (state) storeLoginState(state);
    const { app, panel: store } = panel();
    expect(app.getState().loginState).toBe(state);
    expect(store.getState().status).toBe(status);
  });

  it("connects with the session the service reports when it opens", async () => {
    serveLoginService({ session: () => ({ connected: true, state: "tessary-9" }), me: () => ACCOUNT });
    const { app, panel: store } = panel();
    await store.getState().checkOnOpen();
    expect(readLoginState()).toBe("tessary-9");
    expect(app.getState().loginState).toBe("tessary-9");
    expect(store.getState().status).toBe("Connected with Figma as ana.");
    expect(app.getState().figmaUser).toEqual(ACCOUNT);
  });

  it("runs Check login on open when it holds an unconnected state, and waits", async () => {
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: false }) });
    const { app, panel: store } = panel();
    await store.getState().checkOnOpen();
    expect(store.getState().status).toBe(LOGIN_PENDING_STATUS);
    expect(app.getState().isFigmaConnected).toBe(true);
  });

  it("checks the stored access token when there is no login session", async () => {
    storage().setItem(ACCESS_TOKEN_KEY, "figd_T");
    const statuses: string[] = [];
    const bridge = stubCommandBridge(() => ACCOUNT);
    serveLoginService({ session: () => ({ connected: false }) });
    const { app, panel: store } = panel();
    store.subscribe((state) => statuses.push(state.status));
    await store.getState().checkOnOpen();
    expect(bridge.calls).toEqual([{ command: "figma_get_me", args: { accessToken: "figd_T" } }]);
    expect(statuses).toEqual(["Checking Figma account...", "Connected as ana."]);
    expect(app.getState().isFigmaConnected).toBe(true);
  });

  it.each([
    ["neither a session nor a token", () => serveLoginService({ session: () => ({ connected: false }) }), "Connect Figma first."],
    ["an unreachable login service", () => stubUnreachableLoginService("Failed to fetch"), LOGIN_SERVICE_UNREACHABLE_MESSAGE],
  ])("forgets the Figma account on open with %s", async (_case, serve, status) => {
    storeSignedIn(storage());
    serve();
    const { app, panel: store } = panel();
    await store.getState().checkOnOpen();
    expect(store.getState().status).toBe(status);
    expect(app.getState()).toMatchObject({ figmaUser: null, isFigmaConnected: false, currentUser: USER });
  });

  it("forgets the account when Check login fails", async () => {
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: true }), me: () => new Error("Figma API 403 Forbidden: {}") });
    const { app, panel: store } = panel();
    await store.getState().checkLogin();
    expect(store.getState().status).toBe("Figma API 403 Forbidden: {}");
    expect(app.getState().isFigmaConnected).toBe(false);
  });

  it("runs the connection check once, however often it appears", async () => {
    const service = serveLoginService({ session: () => ({ connected: true }), me: () => ACCOUNT });
    const { panel: store } = panel();
    store.getState().start();
    store.getState().stop();
    store.getState().start();
    await settle();
    expect(sessionsAsked(service.paths())).toHaveLength(1);
  });

  it("polls only while no account is connected", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    const service = serveLoginService({ session: () => ({ connected: false }) });
    const { app, panel: store } = panel();
    store.getState().start();
    await vi.advanceTimersByTimeAsync(LOGIN_POLL_INTERVAL_MS * 3);
    // Only the connection check asked: its own session check, then Check login's.
    expect(sessionsAsked(service.paths())).toHaveLength(2);

    app.getState().setFigmaAccount(null);
    await vi.advanceTimersByTimeAsync(LOGIN_POLL_INTERVAL_MS * 2);
    expect(sessionsAsked(service.paths())).toHaveLength(5);
    store.getState().stop();
  });

  it("starts a login from the card with its own texts", async () => {
    serveLoginService({ start: () => ({ state: "tessary-5", authUrl: AUTH_URL }) });
    const { app, panel: store, opened } = panel();
    await store.getState().continueWithFigma();
    expect(opened).toEqual([AUTH_URL]);
    expect(app.getState().loginState).toBe("tessary-5");
    expect(store.getState().status).toBe("Opening Figma. Complete login/authorization, then return and click Check login.");
  });

  it("clears the login and forgets the account, sending the service's clear without waiting", async () => {
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    const service = serveLoginService({});
    const { app, panel: store } = panel();
    store.setState({ projects: [{ id: "1", name: "P" }], chosenProjectId: "1", projectFiles: [] });

    store.getState().clear();

    expect(readLoginState()).toBe("");
    expect(app.getState().loginState).toBe("");
    expect(store.getState()).toMatchObject({
      status: "Figma browser login cleared.",
      projects: [],
      chosenProjectId: "",
      projectFiles: null,
    });
    expect(app.getState()).toMatchObject({ isFigmaConnected: false, currentUser: USER });
    await settle();
    expect(service.paths()).toEqual(["/api/auth/figma/clear"]);
  });

  it("stays disconnected after Clear pressed while the connection check reads the account", async () => {
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    const { release, meAsked } = serveHeldAccountCheck();
    const { app, panel: store } = panel();

    store.getState().start();
    await vi.waitFor(() => expect(meAsked()).toBe(true));
    store.getState().clear();
    // The root shows the onboarding screen, so the panel goes away.
    store.getState().stop();
    release();
    await settle();

    expect(readLoginState()).toBe("");
    expect(storage().getItem(FIGMA_ACCOUNT_KEY)).toBeNull();
    expect(app.getState()).toMatchObject({ figmaUser: null, isFigmaConnected: false });
  });

  it("loads a team's projects and a project's files by the session route", async () => {
    storeLoginState("tessary-1");
    const service = serveLoginService({
      figma: (path) =>
        path.endsWith("team-projects") ? { projects: [{ id: "p1", name: "Web" }, { id: "p2", name: "iOS" }] } : { files: [] },
    });
    const { panel: store } = panel();
    store.getState().setTeamInput("https://www.figma.com/files/team/12345678/Team");
    await store.getState().loadProjects();
    expect(store.getState().status).toBe("Loaded 2 projects. Choose one to view files.");
    await store.getState().chooseProject("p2");
    expect(store.getState()).toMatchObject({ chosenProjectId: "p2", projectFiles: [], status: "No files found in this project." });
    expect(service.paths().filter((path) => path.startsWith("/api/figma/"))).toEqual([
      "/api/figma/team-projects?state=tessary-1&teamId=12345678",
      "/api/figma/project-files?state=tessary-1&projectId=p2",
    ]);
  });

  it("explains a user-page link and shows a failing load's own text", async () => {
    storeLoginState("tessary-1");
    serveLoginService({});
    const { panel: store } = panel();
    const statuses: string[] = [];
    store.subscribe((state) => statuses.push(state.status));
    store.getState().setTeamInput("https://www.figma.com/files/user/123456789?fuid=1");
    await store.getState().loadProjects();
    expect(statuses).toContain("Detected a Figma team URL. Using the team ID from /files/team/..., not the user/fuid ID.");
    expect(store.getState().status).toBe("Missing Figma team ID or team URL");
  });
});
