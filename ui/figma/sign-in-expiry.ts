// Figma refusing the sign-in: it has run out and could not be renewed, or its token was revoked.
// Reads that meet it tell the listeners, so the interface says so once instead of failing quietly.

import { kindOf } from "../native/app-error";

const listeners = new Set<() => void>();

export function isSignInExpired(failure: unknown): boolean {
  return kindOf(failure) === "refusedByFigma";
}

/** Calls `listener` whenever a Figma read finds the sign-in expired; gives the function that stops it. */
export function onSignInExpired(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** Tells the listeners when `failure` is the expired sign-in; other failures pass unnoticed. */
export function noticeSignInFailure(failure: unknown): void {
  if (!isSignInExpired(failure)) return;
  for (const listener of [...listeners]) listener();
}
