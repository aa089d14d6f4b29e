import { SIGN_IN_EXPIRED_MESSAGE } from "../../figma/sign-in-expiry";
import { signInAgain } from "../../store/sign-out";
import { useApp, useAppStore } from "../../components/app-context";

/** The quiet line above the views: the sample is open without Figma, or the sign-in has run out. */
export function AccountBanner() {
  const app = useAppStore();
  const exploring = useApp((state) => state.exploring);
  const expired = useApp((state) => state.signInExpired);
  const leaveSample = useApp((state) => state.leaveSample);
  if (expired && !exploring) {
    return (
      <div className="account-banner account-banner--warning card" role="alert">
        <p>{SIGN_IN_EXPIRED_MESSAGE}</p>
        <button type="button" className="button button--small button--primary" onClick={() => void signInAgain(app)}>
          Sign in again
        </button>
      </div>
    );
  }
  if (!exploring) return null;
  return (
    <div className="account-banner card" role="status">
      <p>Connect Figma to index your own files</p>
      <button type="button" className="button button--small button--ghost" onClick={leaveSample}>
        Connect Figma
      </button>
    </div>
  );
}
