// Keeps at most one login poll running, for the owner's current login state: a new state
// replaces the poll, and a poll that ended by itself is not restarted for the same state.

import { startLoginPoll, type LoginPollHandlers } from "./login-poll";

export interface LoginPollRunner {
  /** Polls `state` when wanted and non-empty; stops any poll otherwise. */
  follow(state: string, wanted: boolean): void;
  stop(): void;
}

export function createLoginPollRunner(handlersFor: (state: string) => LoginPollHandlers): LoginPollRunner {
  let stopPoll: (() => void) | undefined;
  let polledState = "";
  const stop = () => {
    stopPoll?.();
    stopPoll = undefined;
    polledState = "";
  };
  return {
    follow(state, wanted) {
      if (wanted && state && stopPoll && state === polledState) return;
      stop();
      if (!wanted || !state) return;
      polledState = state;
      stopPoll = startLoginPoll(state, handlersFor(state));
    },
    stop,
  };
}
