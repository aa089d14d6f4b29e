/**
 * Waits for a step or for the limit, whichever comes first; at the limit it fails with the
 * message. The step is not cancelled: it may still finish, and its result is dropped.
 */
export function withTimeout<T>(step: Promise<T>, limitMs: number, message: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(message)), limitMs);
  });
  // A step that fails after the limit has nobody left to tell.
  step.catch(() => undefined);
  return Promise.race([step, limit]).finally(() => clearTimeout(timer));
}
