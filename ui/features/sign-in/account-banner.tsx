import { useApp } from "../../components/app-context";

export const SIGN_IN_EXPIRED_MESSAGE = "Your Figma sign-in has expired. Sign in again.";

/** The quiet line above the views: the sample is open without Figma, or the sign-in has run out. */
export function AccountBanner() {
  const exploring = useApp((state) => state.exploring);
  const expired = useApp((state) => state.signInExpired);
  const leaveSample = useApp((state) => state.leaveSample);
  const signInAgain = useApp((state) => state.signInAgain);
  if (expired && !exploring) {
    return (
      <div className="account-banner account-banner--warning card" role="alert">
        <p>{SIGN_IN_EXPIRED_MESSAGE}</p>
        <button type="button" className="button button--small button--primary" onClick={() => void signInAgain()}>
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
