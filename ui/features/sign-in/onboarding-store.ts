// The onboarding screen: a Figma login in the browser, with a login poll that notices when it
// has completed; a sign-in with a personal access token; or the sample library without Figma.
// Each way in ends with the local profile created, or the sample open.

import { createStore, type StoreApi } from "zustand/vanilla";
import { LOGIN_PORT_TAKEN_MESSAGE, signInWithToken, startFigmaLogin } from "../../figma/login-service";
import { describeLoginError } from "../../figma/messages";
import { holdsService } from "../../native/shell";
import type { AppStore } from "../../store/app-store";
import { accountLabel, type FigmaAccount } from "../../model/current-user";
import { followLogin, type RunningPoll } from "./login-poll-runner";
import { openLoginWindow, type LoginWindow } from "./login-window";

export const LOGIN_WAITING_MESSAGE = "Figma authorization is still waiting. Try Continue with Figma again.";
export const TOKEN_MISSING_MESSAGE = "Paste a personal access token from Figma first.";
/** Where Figma explains making a personal access token. */
export const FIGMA_TOKEN_HELP_URL = "https://help.figma.com/hc/en-us/articles/8085703771159-Manage-personal-access-tokens";

export interface OnboardingState {
  status: string;
  busy: boolean;
  /** The personal access token form is open. */
  tokenFormOpen: boolean;
  token: string;
  continueWithFigma(): Promise<void>;
  openTokenForm(): void;
  setToken(text: string): void;
  signInWithToken(): Promise<void>;
  openTokenHelp(): Promise<void>;
  exploreSample(): Promise<void>;
  /** The screen is shown: poll whenever a login state is held. */
  start(): void;
  /** The screen went away: stop polling and ignore late answers. */
  stop(): void;

  /** The screen is shown; answers that come while it is not are ignored. */
  active: boolean;
  /** The login poll for the application's login state, while one runs. */
  poll: RunningPoll | null;
  /** Stops following the application's login state. */
  unfollow: (() => void) | null;
}

export interface LoginDeps {
  openLoginWindow?: () => LoginWindow | null;
  openExternal?: (url: string) => Promise<void>;
}

export type OnboardingStore = StoreApi<OnboardingState>;

export function createOnboardingStore(app: AppStore, deps: LoginDeps = {}): OnboardingStore {
  const openWindow = deps.openLoginWindow ?? openLoginWindow;
  const open = deps.openExternal ?? ((url: string) => app.getState().openExternal(url));

  return createStore<OnboardingState>()((set, get) => {
    const follow = () => {
      const handlers = () => ({
        onConnected: connected,
        onStateChanged: (state: string) => app.getState().setLoginState(state),
        onGaveUp: () => set({ status: LOGIN_WAITING_MESSAGE }),
      });
      set({ poll: followLogin(get().poll, app.getState().loginState, get().active, handlers) });
    };
    const connected = (account: FigmaAccount) => {
      app.getState().setFigmaAccount(account);
      app.getState().setActiveView("import");
      set({ status: `Connected with Figma as ${accountLabel(account)}.` });
      // A designer whose library is already on this computer starts at Home, once it is read.
      void app
        .getState()
        .initialize()
        .then(() => {
          if (app.getState().activeView === "import" && app.getState().files.length > 0) app.getState().setActiveView("home");
        });
    };

    return {
      status: holdsService("login") ? "" : LOGIN_PORT_TAKEN_MESSAGE,
      busy: false,
      tokenFormOpen: false,
      token: "",
      active: false,
      poll: null,
      unfollow: null,

      async continueWithFigma() {
        // Must happen inside the click, before anything is awaited.
        const loginWindow = openWindow();
        set({ busy: true, status: "Opening Figma authorization..." });
        try {
          const started = await startFigmaLogin();
          app.getState().setLoginState(started.state);
          if (loginWindow) loginWindow.show(started.authUrl);
          else await open(started.authUrl);
          set({ status: "Complete Figma authorization, then return to Tessary and check the connection." });
        } catch (failure) {
          // The token is the other way in, so it is offered at once.
          const message = describeLoginError(failure);
          set({ status: message, tokenFormOpen: true });
          loginWindow?.showText(message);
        } finally {
          set({ busy: false });
        }
      },

      openTokenForm() {
        set({ tokenFormOpen: true });
      },

      setToken(text) {
        set({ token: text });
      },

      async signInWithToken() {
        const token = get().token.trim();
        if (!token) {
          set({ status: TOKEN_MISSING_MESSAGE });
          return;
        }
        set({ busy: true, status: "Checking the token with Figma..." });
        try {
          // The session is made: its state is taken, and no poll is needed for it.
          const signedIn = await signInWithToken(token);
          app.getState().setLoginState(signedIn.state);
          set({ token: "" });
          connected(signedIn.user as FigmaAccount);
        } catch (failure) {
          set({ status: describeLoginError(failure) });
        } finally {
          set({ busy: false });
        }
      },

      async openTokenHelp() {
        try {
          await open(FIGMA_TOKEN_HELP_URL);
        } catch (failure) {
          set({ status: describeLoginError(failure) });
        }
      },

      async exploreSample() {
        set({ busy: true, status: "" });
        try {
          await app.getState().exploreSample();
        } catch (failure) {
          set({ status: `Tessary could not open the sample library: ${describeLoginError(failure)}` });
        } finally {
          set({ busy: false });
        }
      },

      start() {
        if (get().active) return;
        const unfollow = app.subscribe((now, before) => {
          if (now.loginState !== before.loginState) follow();
        });
        set({ active: true, unfollow });
        follow();
      },

      stop() {
        get().unfollow?.();
        get().poll?.stop();
        set({ active: false, unfollow: null, poll: null });
      },
    };
  });
}
