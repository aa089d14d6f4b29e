import { useMemoryStorage } from "../test-support/memory-storage";
import { ACCOUNT, PLACEHOLDER, USER } from "../test-support/store-kit";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY, isFigmaPlaceholderUser, resolveCurrentUser, type CurrentUser } from "./current-user";

const storage = useMemoryStorage();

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

  it("counts only the base local domain as a placeholder, and only for Figma profiles", () => {
    expect(isFigmaPlaceholderUser({ ...PLACEHOLDER, authProvider: "email" })).toBe(false);
    expect(isFigmaPlaceholderUser({ ...PLACEHOLDER, email: "x@figma-user.tessary.local" })).toBe(false);
    expect(isFigmaPlaceholderUser(PLACEHOLDER)).toBe(true);
  });
});
