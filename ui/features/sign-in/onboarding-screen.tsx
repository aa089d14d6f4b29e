import { KeyRound, LibraryBig, Sparkles } from "lucide-react";
import { useStore } from "zustand";
import { createOnboardingStore } from "./onboarding-store";
import { useAppStore, useViewStore } from "../../components/app-context";
import { Brand } from "../../components/brand-mark";
import { Spinner } from "../../components/spinner";

export function OnboardingScreen() {
  const app = useAppStore();
  const screen = useViewStore(
    () => createOnboardingStore(app),
    (store) => {
      store.getState().start();
      return () => store.getState().stop();
    },
  );
  const { status, busy, tokenFormOpen, token, continueWithFigma, openTokenForm, setToken, signInWithToken, openTokenHelp, exploreSample } =
    useStore(screen);

  return (
    <div className="onboarding">
      <div className="onboarding__field" aria-hidden="true" />
      <section className="onboarding__card card" aria-label="Create Tessary account">
        <Brand tagline="Local-first design memory" />
        <p className="kicker">Start here</p>
        <h1>Create your Tessary account</h1>
        <p className="muted">Connect Figma to create your local Tessary profile and start indexing design files.</p>
        <div className="onboarding__ways">
          <button type="button" className="button button--primary button--large" disabled={busy} onClick={() => void continueWithFigma()}>
            {busy ? <Spinner /> : <Sparkles size={16} aria-hidden="true" />}
            Continue with Figma
          </button>
          {tokenFormOpen ? null : (
            <button type="button" className="button button--ghost button--large" disabled={busy} onClick={openTokenForm}>
              <KeyRound size={16} aria-hidden="true" />
              Use a personal access token
            </button>
          )}
        </div>
        {tokenFormOpen ? (
          <form
            className="onboarding__token"
            aria-label="Use a personal access token"
            onSubmit={(event) => {
              event.preventDefault();
              void signInWithToken();
            }}
          >
            <label htmlFor="figma-token">Personal access token</label>
            <input
              id="figma-token"
              aria-label="Personal access token"
              className="text-input"
              type="password"
              autoComplete="off"
              spellCheck={false}
              placeholder="figd_…"
              value={token}
              onChange={(event) => setToken(event.target.value)}
            />
            <p className="muted onboarding__hint">
              Make one in Figma under Settings, Security, Personal access tokens, with read access to files.{" "}
              <a
                href="#figma-token-help"
                onClick={(event) => {
                  event.preventDefault();
                  void openTokenHelp();
                }}
              >
                How to make a token
              </a>
            </p>
            <button type="submit" className="button button--primary" disabled={busy}>
              <KeyRound size={16} aria-hidden="true" />
              Sign in with token
            </button>
          </form>
        ) : null}
        <div className="onboarding__explore">
          <button type="button" className="button button--ghost" disabled={busy} onClick={() => void exploreSample()}>
            <LibraryBig size={16} aria-hidden="true" />
            Explore the sample library
          </button>
          <span className="muted">No Figma account needed.</span>
        </div>
        {status ? (
          <p className="onboarding__status" role="status">
            {status}
          </p>
        ) : null}
      </section>
    </div>
  );
}
