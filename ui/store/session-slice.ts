// The session slice: the Tessary user, the Figma account and the login state Figma reads go by;
// signing in and out.

import { clearAccessToken, clearLoginState, storeLoginState } from "../figma/credentials";
import { clearLoginSessions } from "../figma/login-service";
import { currentWorkspaceId } from "../model/library-ids";
import {
  currentUserFromAccount,
  forgetCurrentUser,
  forgetFigmaAccount,
  isFigmaPlaceholderUser,
  storeCurrentUser,
  storeExploringSample,
  storeFigmaAccount,
} from "../model/current-user";
import { withTimeout } from "../shared/with-timeout";
import type { Slice } from "./store-context";

/** Sign-out must not hang on a login service that accepts the request and never answers. */
export const CLEAR_SESSIONS_WAIT_MS = 5_000;

type SessionActions = "setTessaryUser" | "signOut" | "signOutCompletely" | "signInAgain" | "setFigmaAccount" | "setLoginState";

export const sessionSlice: Slice<SessionActions> = (set, get, ctx) => {
  // The login service forgets its sessions and the interface its credentials; a service that
  // is down or never answers still lets the designer sign out here.
  const forgetLoginSessions = async () => {
    try {
      await withTimeout(clearLoginSessions(), CLEAR_SESSIONS_WAIT_MS, "The login service did not answer.");
    } catch {
      // Forgetting locally still signs out.
    }
    get().setLoginState("");
    clearAccessToken();
  };

  return {
    setTessaryUser(user) {
      storeCurrentUser(user);
      set({ currentUser: user });
    },

    signOut() {
      forgetCurrentUser();
      forgetFigmaAccount();
      storeExploringSample(false);
      set({
        signOuts: get().signOuts + 1,
        currentUser: null,
        figmaUser: null,
        isFigmaConnected: false,
        exploring: false,
        signInExpired: false,
        activeView: "home",
        selectedFileId: null,
        previewFrame: null,
        query: "",
      });
    },

    async signOutCompletely() {
      await forgetLoginSessions();
      get().signOut();
    },

    async signInAgain() {
      await forgetLoginSessions();
      get().setFigmaAccount(null);
    },

    setFigmaAccount(account) {
      const workspace = currentWorkspaceId();
      if (account) {
        // Signing in ends exploring: the designer's own workspace takes the sample's place.
        if (get().exploring) {
          storeExploringSample(false);
          set({ exploring: false, activeView: "home", selectedFileId: null, query: "", previewFrame: null });
        }
        set({ signInExpired: false });
        storeFigmaAccount(account);
        const current = get().currentUser;
        if (!current || isFigmaPlaceholderUser(current)) {
          const user = currentUserFromAccount(account, current, ctx.isoNow);
          storeCurrentUser(user);
          set({ currentUser: user });
        }
      } else {
        forgetFigmaAccount();
      }
      set({ figmaUser: account, isFigmaConnected: Boolean(account) });
      // The library on screen is the signed-in user's: a new user brings their own.
      if (currentWorkspaceId() !== workspace) void get().initialize();
    },

    setLoginState(state) {
      if (state) storeLoginState(state);
      else clearLoginState();
      set({ loginState: state });
    },
  };
};
