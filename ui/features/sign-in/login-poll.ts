// Noticing that a browser login has completed: the login service is asked about the login state
// at once and then every two seconds, for about three minutes.

import { getFigmaMe, sessionRoute } from "../../figma/figma-api";
import { getLoginSession } from "../../figma/login-service";
import type { FigmaAccount } from "../../model/current-user";

export const LOGIN_POLL_INTERVAL_MS = 2_000;
export const LOGIN_POLL_MAX_ATTEMPTS = 90;

export interface LoginPollHandlers {
  /** The login completed and the account was read; the poll has stopped. */
  onConnected(account: FigmaAccount): void;
  /**
   * The service answered for another (newer) login. The owner takes it as its state and starts
   * a new poll for it; this one has stopped.
   */
  onStateChanged(state: string): void;
  /** The last attempt passed without a completed login. */
  onGaveUp(): void;
}

/** Starts polling for `state`; gives the function that stops it. Answers after a stop are ignored. */
export function startLoginPoll(state: string, handlers: LoginPollHandlers): () => void {
  let stopped = false;
  let attempts = 0;
  let timer: ReturnType<typeof setInterval> | undefined;

  const stop = () => {
    stopped = true;
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };

  const attempt = async () => {
    const number = ++attempts;
    if (number >= LOGIN_POLL_MAX_ATTEMPTS && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
    try {
      const session = await getLoginSession(state);
      if (stopped || session.connected !== true) return;
      const chosen = typeof session.state === "string" ? session.state : "";
      if (chosen && chosen !== state) {
        stop();
        handlers.onStateChanged(chosen);
        return;
      }
      const account = (await getFigmaMe(sessionRoute(state))) as FigmaAccount;
      if (stopped) return;
      stop();
      handlers.onConnected(account);
    } catch {
      // The browser approval may simply not have finished yet; the next attempt asks again.
    } finally {
      if (number === LOGIN_POLL_MAX_ATTEMPTS && !stopped) {
        stop();
        handlers.onGaveUp();
      }
    }
  };

  timer = setInterval(() => void attempt(), LOGIN_POLL_INTERVAL_MS);
  void attempt();
  return stop;
}
