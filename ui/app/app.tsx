import { useEffect, type ReactNode } from "react";
import { AppStoreContext, useApp } from "../components/app-context";
import { PairingDialog } from "../features/plugins/pairing-dialog";
import { PluginsStoreContext } from "../features/plugins/plugins-context";
import { MeaningStoreContext } from "../features/meaning/meaning-context";
import { OnboardingScreen } from "../features/sign-in/onboarding-screen";
import { WatchStoreContext } from "../features/watch/watch-context";
import type { AppStores } from "./app-stores";
import { LibraryProblemScreen } from "./library-problem-screen";
import { MainWindow } from "./main-window";

/** The page's stores for every view below. */
export function StoresProvider({ stores, children }: { stores: AppStores; children: ReactNode }) {
  return (
    <AppStoreContext.Provider value={stores}>
      <WatchStoreContext.Provider value={stores.watch}>
        <PluginsStoreContext.Provider value={stores.plugins}>
          <MeaningStoreContext.Provider value={stores.meaning}>{children}</MeaningStoreContext.Provider>
        </PluginsStoreContext.Provider>
      </WatchStoreContext.Provider>
    </AppStoreContext.Provider>
  );
}

export function App({ store }: { store: AppStores }) {
  // The page starts its store before the first render; a store given without that starts here.
  useEffect(() => store.getState().start(), [store]);
  return (
    <StoresProvider stores={store}>
      <Root />
      <PairingDialog />
    </StoresProvider>
  );
}

function Root() {
  const signedIn = useApp((state) => Boolean(state.currentUser && state.figmaUser));
  const exploring = useApp((state) => state.exploring);
  const libraryProblem = useApp((state) => state.libraryProblem !== null);
  if (libraryProblem) return <LibraryProblemScreen />;
  return signedIn || exploring ? <MainWindow /> : <OnboardingScreen />;
}
