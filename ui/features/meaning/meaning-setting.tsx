import { downloadSizeText, understandingText } from "./meaning-store";
import { useMeaning } from "./meaning-context";

/** The profile's switch for search by meaning and look, with what it downloads and how it stands. */
export function MeaningSetting() {
  const available = useMeaning((state) => state.available);
  const status = useMeaning((state) => state.status);
  const failure = useMeaning((state) => state.failure);
  const turnOn = useMeaning((state) => state.turnOn);
  const turnOff = useMeaning((state) => state.turnOff);
  if (!available) return null;
  const on = status.state !== "off";
  const size = status.downloadBytes > 0 ? ` (${downloadSizeText(status.downloadBytes)}, once)` : "";
  const working = understandingText(status);
  const standing =
    failure ??
    (status.state === "failed"
      ? `Search by meaning stopped: ${status.message}`
      : working ??
        (status.state === "ready" ? `Every frame understood (${status.understood.toLocaleString("en-US")})` : null));
  return (
    <section className="settings-row card">
      <div>
        <h3 id="meaning-heading">Search by meaning and look</h3>
        <p className="muted" id="meaning-description">
          Finds frames by what they are for and what they look like, on this computer. Downloads the model{size} and
          understands every frame in the background.
        </p>
        {standing ? (
          <p className="muted" role="status">
            {standing}
          </p>
        ) : null}
      </div>
      <label className="toggle">
        <input
          type="checkbox"
          role="switch"
          aria-describedby="meaning-description"
          checked={on}
          onChange={(event) => void (event.target.checked ? turnOn() : turnOff())}
        />
        Search by meaning and look
      </label>
    </section>
  );
}
