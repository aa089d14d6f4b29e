import { useEffect } from "react";
import { usePlugins } from "./plugins-context";
import { BRIDGE_PORT_TAKEN_MESSAGE } from "./plugins-store";

/** The plugins the designer allowed to send files, each of which can be forgotten. */
export function PluginSetting() {
  const available = usePlugins((state) => state.available);
  const paired = usePlugins((state) => state.paired);
  const failure = usePlugins((state) => state.failure);
  const loadPaired = usePlugins((state) => state.loadPaired);
  const forget = usePlugins((state) => state.forget);
  const bridgeHeld = usePlugins((state) => state.bridgeHeld);
  useEffect(() => {
    if (available) void loadPaired();
  }, [available, loadPaired]);
  if (!available) return null;
  return (
    <section className="settings-row settings-row--stacked card" aria-labelledby="plugins-heading">
      <div>
        <h3 id="plugins-heading">Figma plugin</h3>
        <p className="muted">
          {bridgeHeld
            ? "The Tessary plugin sends files from Figma once you allow it here. Plugins you allowed:"
            : BRIDGE_PORT_TAKEN_MESSAGE}
        </p>
      </div>
      {bridgeHeld ? (
        paired.length > 0 ? (
          <ul className="paired-plugins">
            {paired.map((plugin) => (
              <li key={plugin.id}>
                <span>
                  <strong>{plugin.name}</strong>
                  <span className="muted"> paired {new Date(plugin.pairedAt).toLocaleDateString()}</span>
                </span>
                <button type="button" className="button button--ghost button--small" onClick={() => void forget(plugin.id)}>
                  Forget
                </button>
              </li>
            ))}
          </ul>
        ) : (
          <p className="muted">No plugin is paired yet.</p>
        )
      ) : null}
      {failure ? <p role="alert">{failure}</p> : null}
    </section>
  );
}
