// @vitest-environment jsdom
// The onboarding screen as a designer meets it: a Figma login in the browser, on the real root
// view and a SQLite library.
import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { stubLoginService } from "../../test-support/login-service-stub";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { storeLoginState } from "../../figma/credentials";
import { CURRENT_USER_KEY } from "../../model/current-user";
import { ACCOUNT, serveLoginService, useTestLibrary } from "../../test-support/store-kit";
import { renderApp } from "../../test-support/render-app";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

describe("the onboarding screen", () => {
  it("starts a login in an empty window opened by the click, busy until the service answers", async () => {
    let answer!: () => void;
    const answered = new Promise<void>((resolve) => (answer = resolve));
    stubLoginService(async (path) => {
      if (path !== "/api/auth/figma/start") return { body: { connected: false } };
      await answered;
      return { body: { state: "tessary-5", authUrl: "https://www.figma.com/oauth?state=tessary-5" } };
    });
    const opened = { opener: {} as unknown, location: { href: "" }, document: { title: "", body: { textContent: "" } } };
    const open = vi.fn(() => opened);
    vi.stubGlobal("open", open);
    const { store } = await renderApp();
    expect(screen.queryByRole("status")).toBeNull();

    const button = screen.getByRole("button", { name: "Continue with Figma" });
    const clicking = userEvent.click(button);
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(true));
    expect(button.querySelector(".spin")).toBeTruthy();
    await clicking;
    answer();

    await screen.findByText("Complete Figma authorization, then return to Tessary and check the connection.");
    expect(open).toHaveBeenCalledWith("", "_blank");
    expect(opened.opener).toBeNull();
    expect(opened.location.href).toBe("https://www.figma.com/oauth?state=tessary-5");
    expect((button as HTMLButtonElement).disabled).toBe(false);
    expect(store.getState().isFigmaConnected).toBe(false);
  });

  it("opens the main window on the import view once the login poll sees the account", async () => {
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
    const { store } = await renderApp();
    await screen.findByRole("region", { name: "Import by file link" });
    expect(store.getState().activeView).toBe("import");
    expect(JSON.parse(storage().getItem(CURRENT_USER_KEY)!)).toMatchObject({ id: "1234", name: "ana" });
  });

  it("opens Home instead when the designer's library is already on this computer", async () => {
    await testLibrary().repository.saveIndexedFile(indexedFile("A", [indexedPage("0:1", [indexedFrame("1:1")])]));
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
    const { store } = await renderApp();
    await waitFor(() => expect(store.getState().activeView).toBe("home"));
    expect(store.getState().files).toHaveLength(1);
  });
});
