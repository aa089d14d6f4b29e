import { useMemoryStorage } from "../test-support/memory-storage";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY, isFigmaPlaceholderUser, resolveCurrentUser, type CurrentUser } from "../model/current-user";
import { ACCOUNT, FAKE_TIMERS, USER, createTestStore, storeSignedIn } from "../test-support/store-kit";

const storage = useMemoryStorage();
afterEach(() => vi.useRealTimers());

const PLACEHOLDER: CurrentUser = {
  id: "figma-pending",
  name: "Figma user",
  email: "figma-pending@tessary.local",
  avatarUrl: null,
  authProvider: "figma",
  createdAt: "2024-06-01T08:00:00.000Z",
};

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

describe("resolveCurrentUser", () => {
  it.each<[string, Record<string, string>, CurrentUser | null]>([
    ["nothing stored", {}, null],
    ["a stored profile", { [CURRENT_USER_KEY]: JSON.stringify(USER) }, USER],
    ["a placeholder without a Figma account", { [CURRENT_USER_KEY]: JSON.stringify(PLACEHOLDER) }, null],
    [
      "a placeholder with a Figma account",
      { [CURRENT_USER_KEY]: JSON.stringify(PLACEHOLDER), [FIGMA_ACCOUNT_KEY]: JSON.stringify(ACCOUNT) },
      PLACEHOLDER,
    ],
    ["unreadable JSON", { [CURRENT_USER_KEY]: "{oops" }, null],
    ["JSON that is not a record", { [CURRENT_USER_KEY]: "null" }, null],
  ])("gives the right profile for %s", (_case, items, expected) => {
    for (const [key, value] of Object.entries(items)) storage().setItem(key, value);
    expect(resolveCurrentUser()).toEqual(expected);
  });

  it("treats unusable storage as no profile, and drops writes quietly", () => {
    storage().unusable = true;
    const store = createTestStore();
    expect(store.getState().currentUser).toBeNull();
    expect(() => store.getState().setFigmaAccount(ACCOUNT)).not.toThrow();
    expect(store.getState().isFigmaConnected).toBe(true);
    expect(() => store.getState().signOut()).not.toThrow();
  });

  it("counts only the base local domain as a placeholder, and only for Figma profiles", () => {
    expect(isFigmaPlaceholderUser({ ...PLACEHOLDER, authProvider: "email" })).toBe(false);
    expect(isFigmaPlaceholderUser({ ...PLACEHOLDER, email: "x@figma-user.tessary.local" })).toBe(false);
    expect(isFigmaPlaceholderUser(PLACEHOLDER)).toBe(true);
  });
});
