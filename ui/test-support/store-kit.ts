// Shared set-up for the store and view tests: the real native library on a fresh database file,
// an in-memory web storage, and application stores that are stopped after each test.

import { afterEach, beforeEach, vi } from "vitest";
import { createAppStores, type AppStores, type AppStoresOptions } from "../app/app-stores";
import { createBrowserLibraryRepository } from "../library/browser-library-repository";
import type { LibraryRepository } from "../library/library-repository";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY, type CurrentUser, type FigmaAccount } from "../model/current-user";
import { AppError } from "../native/app-error";
import { storeLoginState } from "../figma/credentials";
import { stubOneShellCommand } from "./command-bridge-stub";
import { sessionRead, type FigmaAnswer } from "./fake-figma";
import { stubLoginService, type HttpAnswer } from "./login-service-stub";
import { createNativeTestLibrary, nativeLibraryBusy, nativeLibraryIdle, type NativeTestLibrary } from "./native-library";

type FakeTimerInstallOpts = NonNullable<Parameters<typeof vi.useFakeTimers>[0]>;

export interface TestLibrary {
  library: NativeTestLibrary;
  /** The repository in use; a test may wrap it to make one operation fail. */
  repository: LibraryRepository;
  /** Puts another repository behind the stores of this test, those made already included. */
  useRepository(repository: LibraryRepository): void;
}

// The repository behind the test stores while a test library is in use.
let testRepository: LibraryRepository | undefined;

/** A fresh native library before each test, behind every store the test makes. */
export function useTestLibrary(): () => TestLibrary {
  let current: TestLibrary | undefined;
  beforeEach(() => {
    const library = createNativeTestLibrary({ workspaceId: () => "workspace-test" });
    testRepository = library.repository;
    current = {
      library,
      repository: library.repository,
      useRepository(repository) {
        testRepository = repository;
      },
    };
  });
  afterEach(async () => {
    testRepository = undefined;
    await current?.library.dispose();
    current = undefined;
  });
  return () => current!;
}

/** The test library's repository as it is at each call, so a test can swap it under a store. */
function followingTestLibrary(): LibraryRepository {
  const now = () => testRepository!;
  return {
    get keepsThumbnails() {
      return now().keepsThumbnails;
    },
    saveIndexedFile: (payload) => now().saveIndexedFile(payload),
    listFiles: () => now().listFiles(),
    listPages: () => now().listPages(),
    searchLibrary: (request) => now().searchLibrary(request),
    deletePage: (pageId) => now().deletePage(pageId),
    deleteFile: (fileId) => now().deleteFile(fileId),
    clearLibrary: () => now().clearLibrary(),
    recordSearchEvent: (query, resultCount) => now().recordSearchEvent(query, resultCount),
    recordSyncJob: (status, progress) => now().recordSyncJob(status, progress),
    useWorkspace: () => now().useWorkspace(),
    takeBridgeSaves: () => now().takeBridgeSaves(),
    status: () => now().status(),
    keptThumbnails: (fileId, frames) => now().keptThumbnails(fileId, frames),
    thumbnailStatus: () => now().thumbnailStatus(),
    startFresh: () => now().startFresh(),
  };
}

/** The stores a test drives: the page's, as createTestStore makes them. */
export type TestStores = AppStores;

const stores: AppStores[] = [];
afterEach(() => {
  for (const store of stores.splice(0)) store.stopTimers();
});

/**
 * The page's stores, whose timers end with the test. They work on the test library when one is
 * in use, else on the browser fallback store in the test's web storage.
 */
export function createTestStore(options: Partial<AppStoresOptions> = {}): AppStores {
  const repository = testRepository ? followingTestLibrary() : createBrowserLibraryRepository();
  const store = createAppStores({ repository, console: { error: () => undefined }, ...options });
  stores.push(store);
  return store;
}

export const ACCOUNT: FigmaAccount = {
  id: "1234",
  handle: "ana",
  email: "ana@example.com",
  img_url: "https://s3-alpha.figma.com/profile/ana.png",
};

export const USER: CurrentUser = {
  id: "1234",
  name: "ana",
  email: "ana@example.com",
  avatarUrl: null,
  authProvider: "figma",
  createdAt: "2025-01-01T00:00:00.000Z",
};

/** A profile made for a Figma login before the account was known. */
export const PLACEHOLDER: CurrentUser = {
  id: "figma-pending",
  name: "Figma user",
  email: "figma-pending@tessary.local",
  avatarUrl: null,
  authProvider: "figma",
  createdAt: "2024-06-01T08:00:00.000Z",
};

/** Puts a signed-in user and Figma account into the storage, as a returning user has them. */
export function storeSignedIn(storage: Storage, account: FigmaAccount = ACCOUNT, user: CurrentUser = USER): void {
  storage.setItem(FIGMA_ACCOUNT_KEY, JSON.stringify(account));
  storage.setItem(CURRENT_USER_KEY, JSON.stringify(user));
}

/** Timers that tests move by hand; `setImmediate` stays real so that `settle` works. */
export const FAKE_TIMERS: FakeTimerInstallOpts = {
  toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"],
};

/**
 * Lets every pending promise chain run to its end: `rounds` turns of the event loop in a row with
 * nothing asked of the native library, which answers from another process.
 */
export async function settle(rounds = 5): Promise<void> {
  for (let quiet = 0; quiet < rounds; ) {
    await new Promise<void>((resolve) => setImmediate(resolve));
    if (nativeLibraryBusy()) {
      await nativeLibraryIdle();
      quiet = 0;
    } else {
      quiet += 1;
    }
  }
}

export interface LoginServiceScript {
  /** Answer of the session check for a state; an Error fails the request. */
  session?: (state: string) => { connected: boolean; state?: string } | Error;
  start?: () => { state: string; authUrl: string } | Error;
  me?: (state: string) => FigmaAccount | Error;
  /** The app's token sign-in (a native command), answering the arguments it was sent. */
  token?: (sent: unknown) => HttpAnswer;
  /** Figma reads through the proxy endpoints (file, nodes, images, ...). */
  figma?: (path: string, query: URLSearchParams) => unknown;
}

/**
 * A login service with a connected session "tessary-1" whose Figma account is answered only once
 * `release` is called; after a clear it has no session. `meAsked` tells whether the account
 * has been asked for.
 */
export function serveHeldAccountCheck(): { release(): void; meAsked(): boolean } {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  let asked = false;
  let cleared = false;
  stubLoginService(async (path) => {
    if (path === "/api/auth/figma/session") return { body: cleared ? { connected: false } : { connected: true, state: "tessary-1" } };
    if (path === "/api/auth/figma/clear") {
      cleared = true;
      return { body: { ok: true } };
    }
    if (path === "/api/figma/me") {
      asked = true;
      await held;
      return { body: ACCOUNT };
    }
    return { status: 404, body: { ok: false, error: "Not found" } };
  });
  return { release: () => release(), meAsked: () => asked };
}

/** The local login service as the page reaches it over HTTP; records every address asked. */
export function serveLoginService(script: LoginServiceScript): { urls: string[]; paths(): string[] } {
  // A failure is answered as the login service answers it: with its kind when it has one.
  const answer = (value: unknown) =>
    value instanceof AppError
      ? {
          status: value.kind === "refusedByFigma" ? 401 : 500,
          body: { ok: false, error: value.message, kind: value.kind, retryAfter: value.retryAfter },
        }
      : value instanceof Error
        ? { status: 500, body: { ok: false, error: value.message } }
        : { body: value };
  if (script.token) {
    const token = script.token;
    // The app answers as the shell does: the result, or a failure with the error's text.
    stubOneShellCommand("figma_sign_in_with_token", (args) => {
      const { status = 200, body } = token(args);
      const error = (body as { error?: unknown } | null)?.error;
      if (status !== 200) throw new Error(typeof error === "string" ? error : `failed with ${status}`);
      return body;
    });
  }
  const served = stubLoginService(async (path, query) => {
    const state = query.get("state") ?? "";
    switch (path) {
      case "/api/auth/figma/session":
        return answer(script.session?.(state) ?? { connected: false });
      case "/api/auth/figma/start":
        return answer(script.start?.() ?? new Error("no login configured"));
      case "/api/auth/figma/clear":
        return { body: { ok: true } };
      case "/api/figma/me":
        return answer(script.me?.(state) ?? new Error("No connected Figma session"));
      default:
        try {
          return answer(await script.figma?.(path, query));
        } catch (failure) {
          return answer(failure);
        }
    }
  });
  return { urls: served.urls, paths: () => served.urls.map((url) => new URL(url).pathname + new URL(url).search) };
}

/** The login service connected as "tessary-1", which is stored as the login state, proxying Figma reads to `answer`. */
export function serveFigmaSession(answer: FigmaAnswer): ReturnType<typeof serveLoginService> {
  storeLoginState("tessary-1");
  return serveLoginService({
    session: () => ({ connected: true, state: "tessary-1" }),
    me: () => ACCOUNT,
    figma: (path, query) => answer(sessionRead(path, query)),
  });
}
