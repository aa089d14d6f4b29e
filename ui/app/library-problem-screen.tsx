import { DatabaseBackup } from "lucide-react";
import { useState } from "react";
import { useApp } from "../components/app-context";
import { Brand } from "../components/brand-mark";
import { Spinner } from "../components/spinner";

/** In place of the main window when the library file could not be opened: why, and what can be done. */
export function LibraryProblemScreen() {
  const problem = useApp((state) => state.libraryProblem);
  const startFresh = useApp((state) => state.startFreshLibrary);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  if (!problem) return null;
  const damaged = problem.state === "damaged";
  const title = damaged ? "Your library file is damaged" : problem.state === "newer" ? "This library is from a newer Tessary" : "The library could not be opened";

  return (
    <div className="onboarding">
      <div className="onboarding__field" aria-hidden="true" />
      <section className="onboarding__card card" aria-label="Library problem">
        <Brand tagline="Local-first design memory" />
        <h1>{title}</h1>
        <p className="muted" role="alert">
          {problem.message}
        </p>
        {damaged ? (
          <button
            type="button"
            className="button button--primary button--large"
            disabled={busy}
            onClick={async () => {
              setBusy(true);
              setFailure("");
              try {
                await startFresh();
              } catch (error) {
                setFailure(error instanceof Error ? error.message : String(error));
              } finally {
                setBusy(false);
              }
            }}
          >
            {busy ? <Spinner /> : <DatabaseBackup size={16} aria-hidden="true" />}
            Start a fresh library
          </button>
        ) : null}
        {failure ? (
          <p className="onboarding__status" role="status">
            {failure}
          </p>
        ) : null}
      </section>
    </div>
  );
}
