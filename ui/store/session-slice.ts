// The session slice: the Tessary user and the Figma account, signing in and out.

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
import type { Slice } from "./store-context";

export const sessionSlice: Slice<"setTessaryUser" | "signOut" | "setFigmaAccount"> = (set, get, ctx) => {
  return {
    setTessaryUser(user) {
      storeCurrentUser(user);
      set({ currentUser: user });
    },

    signOut() {
      ctx.signOuts += 1;
      forgetCurrentUser();
      forgetFigmaAccount();
      storeExploringSample(false);
      set({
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
  };
};
