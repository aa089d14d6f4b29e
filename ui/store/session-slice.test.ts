import { LOGIN_STATE_KEY } from "../figma/credentials";
import { useMemoryStorage } from "../test-support/memory-storage";
import { createTestStore } from "../test-support/store-kit";

const storage = useMemoryStorage();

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
