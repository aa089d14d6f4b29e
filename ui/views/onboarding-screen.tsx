import { Sparkles } from "lucide-react";
import { useStore } from "zustand";
import { createOnboardingStore } from "../state/onboarding-store";
import { useAppStore, useViewStore } from "./app-context";
import { Brand } from "./brand-mark";
import { Spinner } from "./spinner";

export function OnboardingScreen() {
  const app = useAppStore();
  const screen = useViewStore(
    () => createOnboardingStore(app),
    (store) => {
      store.getState().start();
      return () => store.getState().stop();
    },
  );
  const { status, busy, continueWithFigma } = useStore(screen);

  return (
    <div className="onboarding">
      <div className="onboarding__field" aria-hidden="true" />
      <section className="onboarding__card card" aria-label="Create Tessary account">
        <Brand tagline="Local-first design memory" />
        <p className="kicker">Start here</p>
        <h1>Create your Tessary account</h1>
        <p className="muted">Connect Figma to create your local Tessary profile and start indexing design files.</p>
        <button type="button" className="button button--primary button--large" disabled={busy} onClick={() => void continueWithFigma()}>
          {busy ? <Spinner /> : <Sparkles size={16} aria-hidden="true" />}
          Continue with Figma
        </button>
        {status ? (
          <p className="onboarding__status" role="status">
            {status}
          </p>
        ) : null}
      </section>
    </div>
  );
}
