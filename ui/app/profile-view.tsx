import { LogOut, Trash2 } from "lucide-react";
import { useState } from "react";
import { useApp } from "../components/app-context";
import { ConfirmDialog } from "../components/confirm-dialog";
import { PluginSetting } from "../features/plugins/plugin-setting";
import { MeaningSetting } from "../features/meaning/meaning-setting";
import { ProfileConnectionPanel } from "../features/sign-in/connection-panel";
import { AutoSyncSetting } from "../features/watch/auto-sync-setting";
import { chooseTheme, readThemeChoice, type ThemeChoice } from "./theme-choice";

export function ProfileView() {
  const fileCount = useApp((state) => state.files.length);
  const pageCount = useApp((state) => state.pages.length);
  const frameCount = useApp((state) => state.results.total);
  const clearIndexes = useApp((state) => state.clearIndexes);
  const signOutCompletely = useApp((state) => state.signOutCompletely);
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
      <MeaningSetting />
      <PluginSetting />
      <section className="settings-row card">
        <div>
          <h3>Account session</h3>
          <p className="muted">Sign out of this local Tessary profile and return to the login screen.</p>
        </div>
        <button type="button" className="button button--danger" onClick={() => void signOutCompletely()}>
          <LogOut size={16} aria-hidden="true" />
          Sign out
        </button>
      </section>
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
