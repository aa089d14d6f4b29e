// The Figma connection panel at the top of the Profile and import views: the login state it
// works with, its connection status, the connection check when it appears, Check login, Clear,
// a login poll while no account is connected, and the (hidden) project browsing card.

import { createStore, type StoreApi } from "zustand/vanilla";
import type { Project } from "@figma/rest-api-spec";
import { clearLoginState, readAccessToken, readLoginState, storeLoginState } from "../../figma/credentials";
import { getFigmaMe, getProjectFiles, getTeamProjects, sessionRoute, tokenRoute, type ProjectFile } from "../../figma/figma-api";
import { LOGIN_PORT_TAKEN_MESSAGE, clearLoginSessions, getLoginSession, startFigmaLogin } from "../../figma/login-service";
import { holdsService } from "../../native/shell";
import { describeLoginError, failureText } from "../../figma/messages";
import { isSignInExpired } from "../../figma/sign-in-expiry";
import type { AppStore } from "../../store/app-store";
import { accountLabel, type FigmaAccount } from "../../model/current-user";
import { createLoginPollRunner } from "./login-poll-runner";
import { openLoginWindow } from "./login-window";
import type { LoginDeps } from "./onboarding-store";
import { openExternal } from "../../native/open-external";

export const LOGIN_FOUND_STATUS = "Figma browser login session found. Check connection.";
export const CONNECT_STATUS = "Continue with Figma to connect.";
export const LOGIN_PENDING_STATUS =
  "Waiting for Figma authorization to complete. Finish the browser approval, then return to Tessary.";

export interface ConnectionPanelState {
  loginState: string;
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
  /** Takes a state that another step (the import route) found and stored. */
  adoptLoginState(state: string): void;
  setTeamInput(text: string): void;
  loadProjects(): Promise<void>;
  chooseProject(projectId: string): Promise<void>;
}

export type ConnectionPanelStore = StoreApi<ConnectionPanelState>;

const connectedStatus = (account: FigmaAccount) => `Connected with Figma as ${accountLabel(account)}.`;

export function createConnectionPanelStore(app: AppStore, deps: LoginDeps = {}): ConnectionPanelStore {
  const openWindow = deps.openLoginWindow ?? openLoginWindow;
  const open = deps.openExternal ?? openExternal;
  let active = false;
  let checkedOnOpen = false;
  // How many times Clear was pressed: a check that began before one writes nothing.
  let clears = 0;
  let unsubscribers: (() => void)[] = [];
  const initialState = readLoginState();

  const store = createStore<ConnectionPanelState>()((set, get) => {
    const poll = createLoginPollRunner(() => ({
      onConnected(account) {
        app.getState().setFigmaAccount(account);
        set({ status: connectedStatus(account) });
      },
      onStateChanged(state) {
        set({ loginState: state });
      },
      onGaveUp() {
        // The panel stops without a message; Check login is at hand.
      },
    }));
    const follow = () => poll.follow(get().loginState, active && !app.getState().isFigmaConnected);
    const takeState = (state: string) => {
      if (!state || state === get().loginState) return;
      storeLoginState(state);
      set({ loginState: state });
    };
    const figmaRoute = () => {
      const state = get().loginState;
      return state ? sessionRoute(state) : tokenRoute();
    };

    return {
      loginState: initialState,
      status: !holdsService("login") ? LOGIN_PORT_TAKEN_MESSAGE : initialState ? LOGIN_FOUND_STATUS : CONNECT_STATUS,
      teamInput: "",
      projects: [],
      chosenProjectId: "",
      projectFiles: null,
      loadingProjects: false,

      start() {
        if (active) return;
        active = true;
        unsubscribers = [
          store.subscribe((now, before) => {
            if (now.loginState !== before.loginState) follow();
          }),
          app.subscribe((now, before) => {
            if (now.isFigmaConnected !== before.isFigmaConnected) follow();
          }),
        ];
        follow();
        if (!checkedOnOpen) {
          checkedOnOpen = true;
          void get().checkOnOpen();
        }
      },

      stop() {
        active = false;
        for (const unsubscribe of unsubscribers.splice(0)) unsubscribe();
        poll.stop();
      },

      async checkOnOpen() {
        const panelState = get().loginState;
        // A sign-out or a Clear while the check waits on the login service or Figma ends the check.
        const signOuts = app.signOuts();
        const clearsBefore = clears;
        const signedOut = () => app.signOuts() !== signOuts || clears !== clearsBefore;
        try {
          const session = await getLoginSession(panelState);
          if (signedOut()) return;
          if (session.connected === true) {
            const state = (typeof session.state === "string" && session.state) || panelState;
            if (state) {
              storeLoginState(state);
              set({ loginState: state });
            }
            const account = (await getFigmaMe(sessionRoute(state))) as FigmaAccount;
            if (signedOut()) return;
            app.getState().setFigmaAccount(account);
            set({ status: connectedStatus(account) });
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
          if (signedOut()) return;
          app.getState().setFigmaAccount(account);
          set({ status: `Connected as ${accountLabel(account)}.` });
        } catch (failure) {
          if (signedOut()) return;
          // An expired sign-in keeps the account on screen; its banner offers signing in again.
          if (!isSignInExpired(failure)) app.getState().setFigmaAccount(null);
          set({ status: describeLoginError(failure) });
        }
      },

      async checkLogin() {
        const signOuts = app.signOuts();
        const clearsBefore = clears;
        const signedOut = () => app.signOuts() !== signOuts || clears !== clearsBefore;
        try {
          const panelState = get().loginState;
          const session = await getLoginSession(panelState);
          if (signedOut()) return;
          if (session.connected !== true) {
            set({ status: LOGIN_PENDING_STATUS });
            return;
          }
          const state = (typeof session.state === "string" && session.state) || panelState;
          takeState(state);
          const account = (await getFigmaMe(sessionRoute(state))) as FigmaAccount;
          if (signedOut()) return;
          app.getState().setFigmaAccount(account);
          set({ status: connectedStatus(account) });
        } catch (failure) {
          if (signedOut()) return;
          // An expired sign-in keeps the account on screen; its banner offers signing in again.
          if (!isSignInExpired(failure)) app.getState().setFigmaAccount(null);
          set({ status: describeLoginError(failure) });
        }
      },

      async continueWithFigma() {
        const loginWindow = openWindow();
        set({ status: "Starting Figma login..." });
        try {
          const started = await startFigmaLogin();
          set({
            loginState: started.state,
            status: "Opening Figma. Complete login/authorization, then return and click Check login.",
          });
          if (loginWindow) loginWindow.show(started.authUrl);
          else await open(started.authUrl);
        } catch (failure) {
          const message = describeLoginError(failure);
          set({ status: message });
          loginWindow?.showText(message);
        }
      },

      clear() {
        clears += 1;
        clearLoginState();
        set({ loginState: "" });
        app.getState().setFigmaAccount(null);
        set({ projects: [], chosenProjectId: "", projectFiles: null, status: "Figma browser login cleared." });
        clearLoginSessions().catch(() => undefined);
      },

      adoptLoginState(state) {
        if (state && state !== get().loginState) set({ loginState: state });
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
            status: files.length ? `Loaded ${files.length} files. Choose a file to index.` : "No files found in this project.",
          });
        } catch (failure) {
          set({ status: failureText(failure) });
        } finally {
          set({ loadingProjects: false });
        }
      },
    };
  });
  return store;
}
