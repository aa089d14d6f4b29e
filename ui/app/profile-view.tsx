import { LogOut, Trash2 } from "lucide-react";
import { useEffect, useState } from "react";
import { holdsService } from "../native/shell";
import { BRIDGE_PORT_TAKEN_MESSAGE } from "../features/plugins/plugins-store";
import { chooseTheme, readThemeChoice, type ThemeChoice } from "./theme-choice";
import { signOutCompletely } from "../store/sign-out";
import { useApp, useAppStore, usePlugins, useWatch } from "../components/app-context";
import { ConfirmDialog } from "../components/confirm-dialog";
import { ProfileConnectionPanel } from "../features/sign-in/connection-panel";

export function ProfileView() {
  const app = useAppStore();
  const fileCount = useApp((state) => state.files.length);
  const pageCount = useApp((state) => state.pages.length);
  const frameCount = useApp((state) => state.results.total);
  const clearIndexes = useApp((state) => state.clearIndexes);
  const [confirming, setConfirming] = useState(false);

  return (
    <section className="view view--narrow">
      {confirming ? (
        <ConfirmDialog
          title="Clear local data?"
          message="This removes all indexed files, pages, frames, thumbnails, and search history from this computer. Your Tessary profile and Figma connection will stay connected."
          confirmLabel="Clear local data"
          onConfirm={clearIndexes}
          onClose={() => setConfirming(false)}
        />
      ) : null}
      <ProfileConnectionPanel />
      <section className="summary card" aria-label="Local index summary">
        <div>
          <h3>Local index</h3>
          <p className="muted">Stored on this computer</p>
        </div>
        <dl className="summary__numbers">
          <div>
            <dt>Files</dt>
            <dd>{fileCount}</dd>
          </div>
          <div>
            <dt>Pages</dt>
            <dd>{pageCount}</dd>
          </div>
          <div>
            <dt>Frames</dt>
            <dd>{frameCount}</dd>
          </div>
        </dl>
      </section>
      <section className="settings-row card">
        <div>
          <h3>Local data</h3>
          <p className="muted">Clear indexed files, pages, frames, thumbnails, and search history from this computer.</p>
        </div>
        <button type="button" className="button button--danger" onClick={() => setConfirming(true)}>
          <Trash2 size={16} aria-hidden="true" />
          Clear local data
        </button>
      </section>
      <ThemeSetting />
      <AutoSyncSetting />
      <PluginSetting />
      <section className="settings-row card">
        <div>
          <h3>Account session</h3>
          <p className="muted">Sign out of this local Tessary profile and return to the login screen.</p>
        </div>
        <button type="button" className="button button--danger" onClick={() => void signOutCompletely(app)}>
          <LogOut size={16} aria-hidden="true" />
          Sign out
        </button>
      </section>
    </section>
  );
}

function PluginSetting() {
  const available = usePlugins((state) => state.available);
  const paired = usePlugins((state) => state.paired);
  const failure = usePlugins((state) => state.failure);
  const loadPaired = usePlugins((state) => state.loadPaired);
  const forget = usePlugins((state) => state.forget);
  const bridgeHeld = holdsService("bridge");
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

function AutoSyncSetting() {
  const autoSync = useWatch((state) => state.autoSync);
  const setAutoSync = useWatch((state) => state.setAutoSync);
  return (
    <section className="settings-row card">
      <div>
        <h3>Changes in Figma</h3>
        <p className="muted">Tessary checks your indexed files for changes every 15 minutes while it runs.</p>
      </div>
      <label className="toggle">
        <input type="checkbox" checked={autoSync} onChange={(event) => setAutoSync(event.target.checked)} />
        Keep files in sync automatically
      </label>
    </section>
  );
}

const THEMES: readonly (readonly [ThemeChoice, string])[] = [
  ["system", "System"],
  ["light", "Light"],
  ["dark", "Dark"],
];

function ThemeSetting() {
  const [choice, setChoice] = useState(readThemeChoice);
  return (
    <section className="settings-row card">
      <div>
        <h3 id="theme-heading">Appearance</h3>
        <p className="muted">System follows the desktop's light or dark preference.</p>
      </div>
      <div className="segmented" role="radiogroup" aria-labelledby="theme-heading">
        {THEMES.map(([value, label]) => (
          <label key={value} className={`segmented__option${choice === value ? " segmented__option--on" : ""}`}>
            <input
              type="radio"
              name="theme"
              value={value}
              checked={choice === value}
              onChange={() => {
                chooseTheme(value);
                setChoice(value);
              }}
            />
            {label}
          </label>
        ))}
      </div>
    </section>
  );
}
