import { useEffect, useId } from "react";
import { usePlugins } from "./plugins-context";
import { useFocusTrap } from "../../components/use-focus-trap";

/** A Figma plugin asking to send files: the designer compares the code with the plugin's and answers. */
export function PairingDialog() {
  const pending = usePlugins((state) => state.pending);
  const answer = usePlugins((state) => state.answer);
  return pending ? <PairingQuestion name={pending.name} code={pending.code} answer={answer} /> : null;
}

function PairingQuestion({ name, code, answer }: { name: string; code: string; answer(allow: boolean): Promise<void> }) {
  const titleId = useId();
  const dialog = useFocusTrap<HTMLDivElement>();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && void answer(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [answer]);
  return (
    <div className="backdrop">
      <div ref={dialog} className="dialog card" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>A Figma plugin asks to send files to Tessary</h2>
        <p className="muted">
          “{name}” wants to send frames into your library. Allow it only if you started it in Figma and it shows the
          same code.
        </p>
        <p className="pairing-code" aria-label="Pairing code">
          {code.slice(0, 3)} {code.slice(3)}
        </p>
        <div className="dialog__actions">
          <button type="button" className="button button--ghost" onClick={() => void answer(false)}>
            Deny
          </button>
          <button type="button" className="button button--primary" onClick={() => void answer(true)} autoFocus>
            Allow
          </button>
        </div>
      </div>
    </div>
  );
}
