import { useEffect, useId, useState } from "react";
import { Spinner } from "./spinner";
import { useFocusTrap } from "./use-focus-trap";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  confirmLabel: string;
  /** Runs on confirm; the dialog closes once it has finished and stays open when it fails. */
  onConfirm(): Promise<void>;
  onClose(): void;
}

export function ConfirmDialog({ title, message, confirmLabel, onConfirm, onClose }: ConfirmDialogProps) {
  const titleId = useId();
  const dialog = useFocusTrap<HTMLDivElement>();
  const [running, setRunning] = useState(false);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && !running && onClose();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose, running]);

  const confirm = async () => {
    setRunning(true);
    try {
      await onConfirm();
    } catch {
      // Nothing happened that the user could act on here; the dialog stays for another try.
      setRunning(false);
      return;
    }
    setRunning(false);
    onClose();
  };

  return (
    <div className="backdrop" onClick={() => !running && onClose()}>
      <div ref={dialog} className="dialog card" role="dialog" aria-modal="true" aria-labelledby={titleId} onClick={(event) => event.stopPropagation()}>
        <h2 id={titleId}>{title}</h2>
        <p className="muted">{message}</p>
        <div className="dialog__actions">
          <button type="button" className="button button--ghost" disabled={running} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="button button--danger" disabled={running} onClick={() => void confirm()} autoFocus>
            {running ? <Spinner /> : null}
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
