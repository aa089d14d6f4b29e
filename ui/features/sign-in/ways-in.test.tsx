// @vitest-environment jsdom
// The ways into Tessary besides the browser login: a personal access token, the sample library
// without Figma, and signing in again once a sign-in has expired.
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { createNativeTestLibrary } from "../../test-support/native-library";
import { LOGIN_STATE_KEY, storeLoginState } from "../../figma/credentials";
import { SIGN_IN_EXPIRED_MESSAGE } from "./account-banner";
import { AppError } from "../../native/app-error";
import { EXPLORING_SAMPLE_KEY, currentWorkspaceId } from "../../model/library-ids";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY } from "../../model/current-user";
import { TOKEN_MISSING_MESSAGE } from "./onboarding-store";
import { ACCOUNT, USER, serveLoginService, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";
import { renderApp } from "../../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

const TOKEN_REFUSED = { status: 401, body: { ok: false, error: "Figma did not accept this token." } };
const NO_APP =
  "This build of Tessary has no Figma app, so it cannot sign in through the browser. Use a personal access token instead.";

async function submitToken(text: string) {
  const form = screen.getByRole("form", { name: "Use a personal access token" });
  const field = within(form).getByLabelText("Personal access token");
  await userEvent.clear(field);
  if (text) await userEvent.type(field, text);
  await userEvent.click(within(form).getByRole("button", { name: "Sign in with token" }));
}

describe("a personal access token", () => {
  it("signs in from onboarding: the service gets the token trimmed, the page keeps only the session", async () => {
    const sent: unknown[] = [];
    serveLoginService({
      token: (body) => {
        sent.push(body);
        return { body: { ok: true, state: "tessary-9", user: ACCOUNT } };
      },
      session: (state) => ({ connected: state === "tessary-9", state }),
      me: () => ACCOUNT,
    });
    const { store } = await renderApp();
    await userEvent.click(screen.getByRole("button", { name: "Use a personal access token" }));
    expect(screen.getByLabelText("Personal access token").getAttribute("type")).toBe("password");

    await submitToken("  figd_secret-1  ");

    await screen.findByRole("region", { name: "Import by file link" });
    expect(sent).toEqual([{ token: "figd_secret-1" }]);
    expect(store.getState().activeView).toBe("import");
    expect(storage().getItem(LOGIN_STATE_KEY)).toBe("tessary-9");
    expect(JSON.parse(storage().getItem(CURRENT_USER_KEY)!)).toMatchObject({ id: "1234", name: "ana" });
    const kept = Array.from({ length: storage().length }, (_, i) => storage().getItem(storage().key(i)!) ?? "");
    expect(kept.some((value) => value.includes("figd_secret-1"))).toBe(false);
  });

  it.each([
    ["a refused token", "figd_wrong", TOKEN_REFUSED, "Figma did not accept this token."],
    [
      "Figma out of reach",
      "figd_fine",
      { status: 502, body: { ok: false, error: "Tessary could not reach Figma to check the token: timed out" } },
      "Tessary could not reach Figma to check the token: timed out",
    ],
    ["an empty field", "   ", TOKEN_REFUSED, TOKEN_MISSING_MESSAGE],
  ])("%s leaves onboarding with the reason and nothing stored", async (_, text, answer, message) => {
    const sent: unknown[] = [];
    serveLoginService({
      token: (body) => {
        sent.push(body);
        return answer;
      },
    });
    const { store } = await renderApp();
    await userEvent.click(screen.getByRole("button", { name: "Use a personal access token" }));
    await submitToken(text);

    expect(await screen.findByText(message)).toBeTruthy();
    expect(sent).toHaveLength(text.trim() ? 1 : 0);
    expect(screen.getByRole("heading", { name: "Create your Tessary account" })).toBeTruthy();
    expect([LOGIN_STATE_KEY, CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY].map((key) => storage().getItem(key))).toEqual([null, null, null]);
    expect(store.getState().figmaUser).toBeNull();
    // The field keeps the token so that a typo can be fixed.
    expect((screen.getByLabelText("Personal access token") as HTMLInputElement).value).toBe(text);
  });

  it("is offered at once when this build cannot sign in through the browser", async () => {
    serveLoginService({ start: () => new Error(NO_APP) });
    vi.stubGlobal("open", () => null);
    await renderApp();
    await userEvent.click(screen.getByRole("button", { name: "Continue with Figma" }));
    expect(await screen.findByText(NO_APP)).toBeTruthy();
    expect(screen.getByRole("form", { name: "Use a personal access token" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Use a personal access token" })).toBeNull();
  });
});

describe("the sample library without Figma", () => {
  it("opens in its own workspace, stays there after a sign-in and comes back on its own", async () => {
    // A library that files rows under the workspace the page names, as the app's does.
    const library = createNativeTestLibrary({ workspaceId: () => currentWorkspaceId() });
    testLibrary().useRepository(library.repository);
    try {
      serveLoginService({ token: () => ({ body: { ok: true, state: "tessary-3", user: ACCOUNT } }), me: () => ACCOUNT });
      const { store } = await renderApp();
      await userEvent.click(screen.getByRole("button", { name: "Explore the sample library" }));

      expect(await screen.findByText("Connect Figma to index your own files")).toBeTruthy();
      await waitFor(() => expect(store.getState().files).toHaveLength(1));
      expect(store.getState().results.total).toBeGreaterThan(0);
      expect(storage().getItem(CURRENT_USER_KEY)).toBeNull();
      await act(() => store.getState().setQuery("a"));
      expect(store.getState().results.total).toBeGreaterThan(0);

      // Connecting goes back to onboarding, and a sign-in opens the designer's own, empty library.
      await userEvent.click(screen.getByRole("button", { name: "Connect Figma" }));
      await userEvent.click(screen.getByRole("button", { name: "Use a personal access token" }));
      await submitToken("figd_mine");
      await screen.findByRole("region", { name: "Import by file link" });
      await waitFor(() => expect(store.getState().files).toHaveLength(0));
      expect(store.getState().exploring).toBe(false);
      expect(storage().getItem(EXPLORING_SAMPLE_KEY)).toBeNull();
      expect(screen.queryByText("Connect Figma to index your own files")).toBeNull();
      const rows = library.rows<{ workspace_id: string }>("SELECT workspace_id FROM figma_files");
      expect(rows).toEqual([{ workspace_id: "local-workspace" }]);
    } finally {
      await library.dispose();
    }
  });

  it("is still open after a restart, without saving the sample twice", async () => {
    storage().setItem(EXPLORING_SAMPLE_KEY, "1");
    const { store } = await renderApp();
    expect(screen.getByText("Connect Figma to index your own files")).toBeTruthy();
    await act(() => store.getState().exploreSample());
    await act(() => store.getState().exploreSample());
    expect(testLibrary().library.rows("SELECT id FROM figma_files")).toHaveLength(1);
  });
});

describe("an expired sign-in", () => {
  it("keeps the library on screen, says so, and signing in again keeps the profile", async () => {
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    const served = serveLoginService({
      session: () => ({ connected: true, state: "tessary-1" }),
      me: () => new AppError(SIGN_IN_EXPIRED_MESSAGE, "refusedByFigma"),
    });
    const { store } = await renderApp();
    act(() => store.getState().setActiveView("profile"));

    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(SIGN_IN_EXPIRED_MESSAGE);
    expect(store.getState().figmaUser).toEqual(ACCOUNT);
    expect(screen.getByRole("heading", { name: "Figma sign-in expired" })).toBeTruthy();

    await userEvent.click(within(alert).getByRole("button", { name: "Sign in again" }));
    await screen.findByRole("heading", { name: "Create your Tessary account" });
    expect(storage().getItem(LOGIN_STATE_KEY)).toBeNull();
    expect(JSON.parse(storage().getItem(CURRENT_USER_KEY)!)).toEqual(USER);
    expect(served.paths()).toContain("/api/auth/figma/clear");
  });
});
