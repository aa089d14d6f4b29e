import { useEffect, useState } from "react";
import type { AppStore } from "../store/app-store";
import { pageAppStore } from "./page-store";
import { AppStoreContext, useApp } from "../components/app-context";
import { LibraryProblemScreen } from "./library-problem-screen";
import { MainWindow } from "./main-window";
import { OnboardingScreen } from "../features/sign-in/onboarding-screen";
import { PairingDialog } from "../features/plugins/pairing-dialog";

// Stores whose start-up has been asked for; the root may mount twice (development checks), the
// library is loaded and the timers are started once.
const initialized = new WeakSet<AppStore>();

/** Loads the library into a store, once; the page asks before its first render. */
export function startStore(store: AppStore): void {
  if (initialized.has(store)) return;
  initialized.add(store);
  void store.getState().initialize();
}

export function App({ store: given }: { store?: AppStore }) {
  const [store] = useState(() => given ?? pageAppStore());
  useEffect(() => startStore(store), [store]);
  return (
    <AppStoreContext.Provider value={store}>
      <Root />
      <PairingDialog />
    </AppStoreContext.Provider>
  );
}

function Root() {
  const signedIn = useApp((state) => Boolean(state.currentUser && state.figmaUser));
  const exploring = useApp((state) => state.exploring);
  const libraryProblem = useApp((state) => state.libraryProblem !== null);
  if (libraryProblem) return <LibraryProblemScreen />;
  return signedIn || exploring ? <MainWindow /> : <OnboardingScreen />;
}
