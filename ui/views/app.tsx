import { useEffect, useState } from "react";
import { isDesktopShell } from "../native/shell";
import { loadShellDatabase } from "../native/sql";

// Placeholder root until the store and views land: loads the library database so that the
// shell applies its migration, and reports where it runs.
export function App() {
  const [status, setStatus] = useState("Starting…");
  useEffect(() => {
    if (!isDesktopShell()) {
      setStatus("Running in a browser");
      return;
    }
    loadShellDatabase("sqlite:tessary-desktop.db").then(
      () => setStatus("Library ready"),
      (error: Error) => setStatus(`Library failed: ${error.message}`),
    );
  }, []);
  return (
    <main className="app-placeholder">
      <h1>Tessary</h1>
      <p data-testid="startup-status">{status}</p>
    </main>
  );
}
