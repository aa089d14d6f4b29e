// The Figma connection panel at the top of the Profile and import views: its connection status,
// the connection check when it appears, Check login, Clear, a login poll while no account is
// connected, and the (hidden) project browsing card. The login state it works with is the
// application store's.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { Project } from "@figma/rest-api-spec";
import { readAccessToken } from "../../figma/credentials";
import { getFigmaMe, getProjectFiles, getTeamProjects, sessionRoute, tokenRoute, type ProjectFile } from "../../figma/figma-api";
import { LOGIN_PORT_TAKEN_MESSAGE, clearLoginSessions, getLoginSession, startFigmaLogin } from "../../figma/login-service";
import { describeLoginError, failureText } from "../../figma/messages";
import { isSignInExpired } from "../../figma/sign-in-expiry";
import { accountLabel, type FigmaAccount } from "../../model/current-user";
import { holdsService } from "../../native/shell";
import type { AppStore } from "../../store/app-store";
import { followLogin, type RunningPoll } from "./login-poll-runner";
import { openLoginWindow } from "./login-window";
import type { LoginDeps } from "./onboarding-store";
import { countText } from "../../shared/count-text";

export const LOGIN_FOUND_STATUS = "Figma browser login session found. Check connection.";
export const CONNECT_STATUS = "Continue with Figma to connect.";
export const LOGIN_PENDING_STATUS =
  "Waiting for Figma authorization to complete. Finish the browser approval, then return to Tessary.";

export interface ConnectionPanelState {
  status: string;
  teamInput: string;
  projects: Project[];
  chosenProjectId: string;
  /** Files of the chosen project; none until they are loaded. */
  projectFiles: ProjectFile[] | null;
  loadingProjects: boolean;

  start(): void;
  stop(): void;
  checkOnOpen(): Promise<void>;
  checkLogin(): Promise<void>;
  continueWithFigma(): Promise<void>;
  clear(): void;
  setTeamInput(text: string): void;
  loadProjects(): Promise<void>;
  chooseProject(projectId: string): Promise<void>;

  /** The panel is shown: it polls while no account is connected. */
  active: boolean;
  /** The connection has been checked once, when the panel first appeared. */
  checkedOnOpen: boolean;
  /** How many times Clear was pressed: a check that began before one writes nothing. */
  clears: number;
  /** The login poll for the application's login state, while one runs. */
  poll: RunningPoll | null;
  /** Stops following the application's login state and connection. */
  unfollow: (() => void) | null;
}

export type ConnectionPanelStore = StoreApi<ConnectionPanelState>;

const connectedStatus = (account: FigmaAccount) => `Connected with Figma as ${accountLabel(account)}.`;

export function createConnectionPanelStore(app: AppStore, deps: LoginDeps = {}): ConnectionPanelStore {
  const openWindow = deps.openLoginWindow ?? openLoginWindow;
  const open = deps.openExternal ?? ((url: string) => app.getState().openExternal(url));
  const heldState = app.getState().loginState;

  return createStore<ConnectionPanelState>()((set, get) => {
    const follow = () => {
      const handlers = () => ({
        onConnected(account: FigmaAccount) {
          app.getState().setFigmaAccount(account);
          set({ status: connectedStatus(account) });
        },
        onStateChanged: (state: string) => app.getState().setLoginState(state),
        onGaveUp() {
          // The panel stops without a message; Check login is at hand.
        },
      });
      const { loginState, isFigmaConnected } = app.getState();
      set({ poll: followLogin(get().poll, loginState, get().active && !isFigmaConnected, handlers) });
    };
    const takeState = (state: string) => {
      if (state && state !== app.getState().loginState) app.getState().setLoginState(state);
    };
    const figmaRoute = () => {
      const state = app.getState().loginState;
      return state ? sessionRoute(state) : tokenRoute();
    };
    // A sign-out or a Clear while a check waits on the login service or Figma ends the check.
    const whileSignedIn = () => {
      const { signOuts } = app.getState();
      const clears = get().clears;
      return () => app.getState().signOuts === signOuts && get().clears === clears;
    };
    const connect = (account: FigmaAccount, status: string) => {
      app.getState().setFigmaAccount(account);
      set({ status });
    };
    const checkFailed = (failure: unknown) => {
      // An expired sign-in keeps the account on screen; its banner offers signing in again.
      if (!isSignInExpired(failure)) app.getState().setFigmaAccount(null);
      set({ status: describeLoginError(failure) });
    };

    return {
      status: !holdsService("login") ? LOGIN_PORT_TAKEN_MESSAGE : heldState ? LOGIN_FOUND_STATUS : CONNECT_STATUS,
      teamInput: "",
      projects: [],
      chosenProjectId: "",
      projectFiles: null,
      loadingProjects: false,
      active: false,
      checkedOnOpen: false,
      clears: 0,
      poll: null,
      unfollow: null,

      start() {
        if (get().active) return;
        const unfollow = app.subscribe((now, before) => {
          if (now.loginState !== before.loginState || now.isFigmaConnected !== before.isFigmaConnected) follow();
        });
        set({ active: true, unfollow });
        follow();
        if (!get().checkedOnOpen) {
          set({ checkedOnOpen: true });
          void get().checkOnOpen();
        }
      },

      stop() {
        get().unfollow?.();
        get().poll?.stop();
        set({ active: false, unfollow: null, poll: null });
      },

      async checkOnOpen() {
        const panelState = app.getState().loginState;
        const signedIn = whileSignedIn();
        try {
          const session = await getLoginSession(panelState);
          if (!signedIn()) return;
          if (session.connected === true) {
            const state = (typeof session.state === "string" && session.state) || panelState;
            if (state) app.getState().setLoginState(state);
            const account = (await getFigmaMe(sessionRoute(state))) as FigmaAccount;
            if (signedIn()) connect(account, connectedStatus(account));
            return;
          }
          if (panelState) {
            await get().checkLogin();
            return;
          }
          const token = readAccessToken();
          if (!token) throw new Error("Connect Figma first.");
          set({ status: "Checking Figma account..." });
          const account = (await getFigmaMe(tokenRoute(token))) as FigmaAccount;
          if (signedIn()) connect(account, `Connected as ${accountLabel(account)}.`);
        } catch (failure) {
          if (signedIn()) checkFailed(failure);
        }
      },

      async checkLogin() {
        const signedIn = whileSignedIn();
        try {
          const panelState = app.getState().loginState;
          const session = await getLoginSession(panelState);
          if (!signedIn()) return;
          if (session.connected !== true) {
            set({ status: LOGIN_PENDING_STATUS });
            return;
          }
          const state = (typeof session.state === "string" && session.state) || panelState;
          takeState(state);
          const account = (await getFigmaMe(sessionRoute(state))) as FigmaAccount;
          if (signedIn()) connect(account, connectedStatus(account));
        } catch (failure) {
          if (signedIn()) checkFailed(failure);
        }
      },

      async continueWithFigma() {
        const loginWindow = openWindow();
        set({ status: "Starting Figma login..." });
        try {
          const started = await startFigmaLogin();
          app.getState().setLoginState(started.state);
          set({ status: "Opening Figma. Complete login/authorization, then return and click Check login." });
          if (loginWindow) loginWindow.show(started.authUrl);
          else await open(started.authUrl);
        } catch (failure) {
          const message = describeLoginError(failure);
          set({ status: message });
          loginWindow?.showText(message);
        }
      },

      clear() {
        set({ clears: get().clears + 1 });
        app.getState().setLoginState("");
        app.getState().setFigmaAccount(null);
        set({ projects: [], chosenProjectId: "", projectFiles: null, status: "Figma browser login cleared." });
        clearLoginSessions().catch(() => undefined);
      },

      setTeamInput(text) {
        set({ teamInput: text });
      },

      async loadProjects() {
        const team = get().teamInput;
        set({
          projectFiles: null,
          chosenProjectId: "",
          loadingProjects: true,
          status: team.includes("/user/")
            ? "Detected a Figma team URL. Using the team ID from /files/team/..., not the user/fuid ID."
            : "Loading Figma projects...",
        });
        try {
          const projects = await getTeamProjects(figmaRoute(), team);
          set({
            projects,
            status: projects.length
              ? `Loaded ${projects.length} projects. Choose one to view files.`
              : "No projects found for this team.",
          });
        } catch (failure) {
          set({ status: failureText(failure) });
        } finally {
          set({ loadingProjects: false });
        }
      },

      async chooseProject(projectId) {
        set({ chosenProjectId: projectId, projectFiles: null });
        if (!projectId) return;
        set({ loadingProjects: true, status: "Loading project files..." });
        try {
          const files = await getProjectFiles(figmaRoute(), projectId);
          set({
            projectFiles: files,
            status: files.length ? `Loaded ${countText(files.length, "file")}. Choose a file to index.` : "No files found in this project.",
          });
        } catch (failure) {
          set({ status: failureText(failure) });
        } finally {
          set({ loadingProjects: false });
        }
      },
    };
  });
}
