import type { ReactNode } from "react";
import { useStore } from "zustand";
import { createConnectionPanelStore, type ConnectionPanelStore } from "./connection-panel-store";
import { useApp, useAppStore, useViewStore } from "../../components/app-context";
import { Avatar } from "../../components/avatar";
import { PanelHeading } from "../../components/panel-heading";

/** The panel's store, checking the connection once when the panel appears. */
export function useConnectionPanel(): ConnectionPanelStore {
  const app = useAppStore();
  return useViewStore(
    () => createConnectionPanelStore(app),
    (panel) => {
      panel.getState().start();
      return () => panel.getState().stop();
    },
  );
}

/** The connection panel in profile mode: its heading and the account connection card. */
export function ProfileConnectionPanel({ children }: { children?: ReactNode }) {
  const panel = useConnectionPanel();
  return (
    <>
      <PanelHeading kicker="Profile" title="Connect your account" />
      <AccountCard panel={panel} />
      {children}
    </>
  );
}

function AccountCard({ panel }: { panel: ConnectionPanelStore }) {
  const figmaUser = useApp((state) => state.figmaUser);
  const isFigmaConnected = useApp((state) => state.isFigmaConnected);
  const expired = useApp((state) => state.signInExpired);
  const { status, continueWithFigma, checkLogin, clear } = useStore(panel);
  const firstLine = figmaUser ? figmaUser.handle || "Figma user" : "No Figma account connected";
  const secondLine = figmaUser ? figmaUser.email || figmaUser.id : "Connect to see account details.";

  return (
    <section className="account-card card" aria-label="Figma account">
      <div className="account-card__who">
        <Avatar src={figmaUser?.img_url} size="large" />
        <div>
          <strong>{firstLine}</strong>
          <p className="muted">{secondLine}</p>
        </div>
      </div>
      <div className="account-card__status">
        <h3>{expired ? "Figma sign-in expired" : isFigmaConnected ? "Figma connection ready" : "Connect your Figma account"}</h3>
        <p className="muted" role="status">
          {status}
        </p>
      </div>
      <div className="account-card__actions">
        {!figmaUser ? (
          <>
            <button type="button" className="button button--primary" onClick={() => void continueWithFigma()}>
              Continue with Figma
            </button>
            <button type="button" className="button button--ghost" onClick={() => void checkLogin()}>
              Check login
            </button>
          </>
        ) : null}
        <button type="button" className="button button--ghost" onClick={clear}>
          Clear
        </button>
      </div>
    </section>
  );
}
