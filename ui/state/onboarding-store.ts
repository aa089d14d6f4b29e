// The onboarding screen: one button that starts a Figma login in the browser, and a login poll
// that notices when it has completed and creates the local profile.

import { createStore, type StoreApi } from "zustand/vanilla";
import { readLoginState } from "../figma/credentials";
import { startFigmaLogin } from "../figma/login-service";
import { describeLoginError } from "../figma/messages";
import type { AppStore } from "./app-store";
import { accountLabel } from "./current-user";
import { createLoginPollRunner } from "./login-poll-runner";
import { openLoginWindow, type LoginWindow } from "./login-window";
import { openExternal } from "./open-external";

export const LOGIN_WAITING_MESSAGE = "Figma authorization is still waiting. Try Continue with Figma again.";

export interface OnboardingState {
  loginState: string;
  status: string;
  busy: boolean;
  continueWithFigma(): Promise<void>;
  /** The screen is shown: poll whenever a login state is held. */
  start(): void;
  /** The screen went away: stop polling and ignore late answers. */
  stop(): void;
}

export interface LoginDeps {
  openLoginWindow?: () => LoginWindow | null;
  openExternal?: (url: string) => Promise<void>;
}

export type OnboardingStore = StoreApi<OnboardingState>;

export function createOnboardingStore(app: AppStore, deps: LoginDeps = {}): OnboardingStore {
  const openWindow = deps.openLoginWindow ?? openLoginWindow;
  const open = deps.openExternal ?? openExternal;
  let active = false;

  const store = createStore<OnboardingState>()((set, get) => {
    const poll = createLoginPollRunner(() => ({
      onConnected(account) {
        app.getState().setFigmaAccount(account);
        app.getState().setActiveView("import");
        set({ status: `Connected with Figma as ${accountLabel(account)}.` });
      },
      onStateChanged(state) {
        set({ loginState: state });
      },
      onGaveUp() {
        set({ status: LOGIN_WAITING_MESSAGE });
      },
    }));
    const follow = () => poll.follow(get().loginState, active);

    return {
      loginState: readLoginState(),
      status: "",
      busy: false,

      async continueWithFigma() {
        // Must happen inside the click, before anything is awaited.
        const loginWindow = openWindow();
        set({ busy: true, status: "Opening Figma authorization..." });
        try {
          const started = await startFigmaLogin();
          set({ loginState: started.state });
          if (loginWindow) loginWindow.show(started.authUrl);
          else await open(started.authUrl);
          set({ status: "Complete Figma authorization, then return to Tessary and check the connection." });
        } catch (failure) {
          const message = describeLoginError(failure);
          set({ status: message });
          loginWindow?.showText(message);
        } finally {
          set({ busy: false });
        }
      },

      start() {
        if (active) return;
        active = true;
        unsubscribe = store.subscribe((now, before) => {
          if (now.loginState !== before.loginState) follow();
        });
        follow();
      },

      stop() {
        active = false;
        unsubscribe?.();
        unsubscribe = undefined;
        poll.stop();
      },
    };
  });
  let unsubscribe: (() => void) | undefined;
  return store;
}
