import { useWatch } from "./watch-context";

/** Whether files changed in Figma are synced as soon as the watch notices them. */
export function AutoSyncSetting() {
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
