// At most one login poll runs for a store, for the current login state: a new state replaces
// the poll, and a poll that ended by itself is not restarted for the same state. The store keeps
// the running poll in its state.

import { startLoginPoll, type LoginPollHandlers } from "./login-poll";

export interface RunningPoll {
  state: string;
  stop(): void;
}

/** The poll to keep: the running one, a new one for `state` when wanted, or none. */
export function followLogin(
  running: RunningPoll | null,
  state: string,
  wanted: boolean,
  handlersFor: (state: string) => LoginPollHandlers,
): RunningPoll | null {
  if (wanted && state && running && state === running.state) return running;
  running?.stop();
  if (!wanted || !state) return null;
  return { state, stop: startLoginPoll(state, handlersFor(state)) };
}
