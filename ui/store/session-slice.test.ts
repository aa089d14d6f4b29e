// Who is signed in: the profile, the Figma account and the login state, and signing out.
import { LOGIN_STATE_KEY } from "../figma/credentials";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY, isFigmaPlaceholderUser, type CurrentUser } from "../model/current-user";
import { indexedFile, indexedFrame, indexedPage, twoPageFile } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { createNativeTestLibrary } from "../test-support/native-library";
import { ACCOUNT, FAKE_TIMERS, PLACEHOLDER, USER, createTestStore, serveLoginService, storeSignedIn, useTestLibrary } from "../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
afterEach(() => vi.useRealTimers());

const storedUser = () => JSON.parse(storage().getItem(CURRENT_USER_KEY)!) as CurrentUser;

describe("setFigmaAccount", () => {
  beforeEach(() => {
    vi.useFakeTimers(FAKE_TIMERS);
    vi.setSystemTime(new Date("2025-05-05T12:00:00.000Z"));
  });

  it.each([
    ["handle", { id: "7", handle: "mia", email: "mia@example.com", img_url: "https://x/mia.png" },
      { id: "7", name: "mia", email: "mia@example.com", avatarUrl: "https://x/mia.png" }],
    ["e-mail when the handle is empty", { id: "7", handle: "", email: "mia@example.com" },
      { id: "7", name: "mia@example.com", email: "mia@example.com", avatarUrl: null }],
    ["a synthetic address when there is no e-mail", { id: "7", handle: "", email: "" },
      { id: "7", name: "Figma user", email: "7@figma-user.tessary.local", avatarUrl: null }],
  ])("creates a profile named by the account's %s", (_case, account, expected) => {
    const store = createTestStore();
    store.getState().setFigmaAccount(account);

    const user = { ...expected, authProvider: "figma", createdAt: "2025-05-05T12:00:00.000Z" };
    expect(store.getState().currentUser).toEqual(user);
    expect(storedUser()).toEqual(user);
    expect(JSON.parse(storage().getItem(FIGMA_ACCOUNT_KEY)!)).toEqual(account);
    expect(store.getState()).toMatchObject({ figmaUser: account, isFigmaConnected: true });
    expect(isFigmaPlaceholderUser(user)).toBe(false);
  });

  it("replaces a placeholder profile and keeps its creation time", () => {
    storage().setItem(FIGMA_ACCOUNT_KEY, JSON.stringify({ id: "old" }));
    storage().setItem(CURRENT_USER_KEY, JSON.stringify(PLACEHOLDER));
    const store = createTestStore();

    store.getState().setFigmaAccount(ACCOUNT);

    expect(storedUser()).toMatchObject({ id: "1234", name: "ana", email: "ana@example.com", createdAt: PLACEHOLDER.createdAt });
  });

  it.each([
    ["a real profile", USER],
    ["a profile with a synthetic address", { ...USER, email: "1234@figma-user.tessary.local" }],
  ])("keeps %s when another account connects", (_case, user) => {
    storeSignedIn(storage(), ACCOUNT, user);
    const store = createTestStore();

    store.getState().setFigmaAccount({ id: "999", handle: "bo", email: "bo@example.com" });

    expect(store.getState().currentUser).toEqual(user);
    expect(storedUser()).toEqual(user);
    expect(store.getState().figmaUser?.id).toBe("999");
  });

  it("forgets the account and keeps the profile when given none", () => {
    storeSignedIn(storage());
    const store = createTestStore();
    store.getState().setFigmaAccount(null);
    expect(storage().getItem(FIGMA_ACCOUNT_KEY)).toBeNull();
    expect(store.getState()).toMatchObject({ figmaUser: null, isFigmaConnected: false, currentUser: USER });
  });
});

describe("the signed-in user", () => {
  it("signs out: forgets the profile and the account, and a restart shows onboarding", () => {
    storeSignedIn(storage());
    const store = createTestStore();
    store.setState({ activeView: "profile", selectedFileId: "f", query: "q" });

    store.getState().signOut();

    expect(store.getState()).toMatchObject({
      currentUser: null,
      figmaUser: null,
      isFigmaConnected: false,
      activeView: "home",
      selectedFileId: null,
      previewFrame: null,
      query: "",
    });
    expect(storage().getItem(CURRENT_USER_KEY)).toBeNull();
    expect(storage().getItem(FIGMA_ACCOUNT_KEY)).toBeNull();
    const restarted = createTestStore().getState();
    expect([restarted.currentUser, restarted.figmaUser]).toEqual([null, null]);
  });

  it("shows the library of the account that signs in after a sign-out and a restart", async () => {
    // Rows belong to the workspace of the stored profile, as in the shell.
    const library = createNativeTestLibrary();
    testLibrary().useRepository(library.repository);
    try {
      storeSignedIn(storage());
      await library.repository.saveIndexedFile(twoPageFile("k"));
      storage().clear(); // signed out; the application restarts on the onboarding screen
      const store = createTestStore();
      await store.getState().initialize();

      store.getState().setFigmaAccount(ACCOUNT);

      await vi.waitFor(() => expect(store.getState().files.map((file) => file.figmaFileKey)).toEqual(["k"]));
      await vi.waitFor(() => expect(store.getState().results.total).toBe(3));
    } finally {
      await library.dispose();
    }
  });

  it("stores a profile given to it", () => {
    const store = createTestStore();
    store.getState().setTessaryUser(USER);
    expect(store.getState().currentUser).toEqual(USER);
    expect(JSON.parse(storage().getItem(CURRENT_USER_KEY)!)).toEqual(USER);
  });

  it("treats unusable storage as no profile, and drops writes quietly", () => {
    storage().unusable = true;
    const store = createTestStore();
    expect(store.getState().currentUser).toBeNull();
    expect(() => store.getState().setFigmaAccount(ACCOUNT)).not.toThrow();
    expect(store.getState().isFigmaConnected).toBe(true);
    expect(() => store.getState().signOut()).not.toThrow();
  });

  it("stays signed out after a sign-out made while a reload reads the library", async () => {
    storeSignedIn(storage());
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(indexedFile("k", [indexedPage("0:1", [indexedFrame("1:1")])]));
    const app = createTestStore();
    await app.getState().initialize();
    serveLoginService({});
    let release = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    useRepository({ ...repository, searchLibrary: async (request) => (await gate, repository.searchLibrary(request)) });
  
    const reloading = app.getState().initialize();
    await app.getState().signOutCompletely();
    release();
    await reloading;
  
    expect(storage().getItem(CURRENT_USER_KEY)).toBeNull();
    expect(app.getState()).toMatchObject({ currentUser: null, figmaUser: null, isFigmaConnected: false });
    expect(app.getState().files).toHaveLength(1);
  });
});

describe("setLoginState", () => {
  it("holds the login state it takes and keeps the stored copy in step", () => {
    storage().setItem(LOGIN_STATE_KEY, "tessary-1");
    const store = createTestStore();
    expect(store.getState().loginState).toBe("tessary-1");

    store.getState().setLoginState("tessary-2");
    expect([store.getState().loginState, storage().getItem(LOGIN_STATE_KEY)]).toEqual(["tessary-2", "tessary-2"]);

    store.getState().setLoginState("");
    expect([store.getState().loginState, storage().getItem(LOGIN_STATE_KEY)]).toEqual(["", null]);
  });

  it("keeps the login state when the stored copy goes or storage becomes unusable", () => {
    const store = createTestStore();
    store.getState().setLoginState("tessary-1");
    storage().removeItem(LOGIN_STATE_KEY);
    expect(store.getState().loginState).toBe("tessary-1");

    storage().unusable = true;
    store.getState().setLoginState("tessary-3");
    expect(store.getState().loginState).toBe("tessary-3");
  });
});
