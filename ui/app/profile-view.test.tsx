// @vitest-environment jsdom
// The Profile view: the account card, the local index summary, the settings and signing out.
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { stubUnreachableLoginService } from "../test-support/login-service-stub";
import { useMemoryStorage } from "../test-support/memory-storage";
import { ACCESS_TOKEN_KEY, LOGIN_STATE_KEY, storeLoginState } from "../figma/credentials";
import { LOGIN_SERVICE_UNREACHABLE_MESSAGE } from "../figma/messages";
import { CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY } from "../model/current-user";
import { AUTO_SYNC_KEY } from "../features/watch/figma-watch";
import { ACCOUNT, USER, createTestStore, serveLoginService, storeSignedIn, useTestLibrary } from "../test-support/store-kit";
import { StoresProvider } from "./app";
import { ProfileView } from "./profile-view";
import { renderApp } from "../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

describe("the Profile view", () => {
  async function openProfile(session = true) {
    storeSignedIn(storage());
    storeLoginState("tessary-1");
    if (session) serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
    const { repository } = testLibrary();
    await repository.saveIndexedFile(
      indexedFile("A", [
        indexedPage("0:1", [indexedFrame("1:1", { name: "Pricing modal" }), indexedFrame("1:2", { name: "Login" })]),
        indexedPage("0:2", [indexedFrame("2:1", { name: "Upsell modal" })], { sortOrder: 1 }),
      ]),
    );
    const rendered = await renderApp();
    return rendered;
  }

  it("counts files, pages and the frames of the current search", async () => {
    const { store } = await openProfile();
    await act(() => store.getState().setQuery("modal"));
    act(() => store.getState().setActiveView("profile"));
    await screen.findByText("Connected with Figma as ana.");
    const summary = screen.getByRole("region", { name: "Local index summary" });
    expect([...summary.querySelectorAll("dt")].map((term) => term.textContent)).toEqual(["Files", "Pages", "Frames"]);
    expect([...summary.querySelectorAll("dd")].map((value) => value.textContent)).toEqual(["1", "2", "2"]);
    const account = screen.getByRole("region", { name: "Figma account" });
    expect(within(account).getByRole("heading", { name: "Figma connection ready" })).toBeTruthy();
    expect(within(account).getAllByRole("button").map((button) => button.textContent)).toEqual(["Clear"]);
    expect(within(account).getByText("ana@example.com")).toBeTruthy();
  });

  it("keeps files in sync automatically only once the designer turns it on, and remembers it", async () => {
    const { store } = await openProfile();
    act(() => store.getState().setActiveView("profile"));
    const toggle = await screen.findByRole("checkbox", { name: "Keep files in sync automatically" });
    expect((toggle as HTMLInputElement).checked).toBe(false);
    await userEvent.click(toggle);
    expect((toggle as HTMLInputElement).checked).toBe(true);
    expect(store.watch.getState().autoSync).toBe(true);
    expect(storage().getItem(AUTO_SYNC_KEY)).toBe("true");
  });

  it("clears the local data after confirming, and the designer stays signed in", async () => {
    const { store } = await openProfile();
    act(() => store.getState().setActiveView("profile"));
    await userEvent.click(screen.getByRole("button", { name: "Clear local data" }));
    const dialog = screen.getByRole("dialog", { name: "Clear local data?" });
    expect(
      within(dialog).getByText(
        "This removes all indexed files, pages, frames, thumbnails, and search history from this computer. Your Tessary profile and Figma connection will stay connected.",
      ),
    ).toBeTruthy();

    await userEvent.click(within(dialog).getByRole("button", { name: "Clear local data" }));

    await screen.findByRole("heading", { name: "No files indexed yet" });
    expect(document.querySelector(".sidebar__count")?.textContent).toBe("0");
    expect(store.getState().currentUser).toEqual(USER);
    expect(storage().getItem(LOGIN_STATE_KEY)).toBe("tessary-1");
  });

  it("signs out to the onboarding screen even when the login service is not running", async () => {
    const { store } = await openProfile();
    storage().setItem(ACCESS_TOKEN_KEY, "figd_T");
    act(() => store.getState().setActiveView("profile"));
    await screen.findByText("Connected with Figma as ana.");
    stubUnreachableLoginService("Failed to fetch");

    await userEvent.click(screen.getByRole("button", { name: "Sign out" }));

    await screen.findByRole("heading", { name: "Create your Tessary account" });
    expect([CURRENT_USER_KEY, FIGMA_ACCOUNT_KEY, LOGIN_STATE_KEY, ACCESS_TOKEN_KEY].map((key) => storage().getItem(key))).toEqual([
      null,
      null,
      null,
      null,
    ]);
    expect(testLibrary().library.rows("SELECT id FROM figma_files")).toHaveLength(1);
  });

  it("forgets the Figma account when it opens without a login service, leaving onboarding with an empty status", async () => {
    const { store } = await openProfile(false);
    stubUnreachableLoginService("Failed to fetch");
    act(() => store.getState().setActiveView("profile"));
    await screen.findByRole("heading", { name: "Create your Tessary account" });
    expect(store.getState().isFigmaConnected).toBe(false);
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByText(LOGIN_SERVICE_UNREACHABLE_MESSAGE)).toBeNull();
  });

  it("offers Continue with Figma and Check login while no account is connected", async () => {
    serveLoginService({ session: () => ({ connected: false }) });
    const store = createTestStore();
    render(
      <StoresProvider stores={store}>
        <ProfileView />
      </StoresProvider>,
    );
    const account = screen.getByRole("region", { name: "Figma account" });
    expect(within(account).getByText("No Figma account connected")).toBeTruthy();
    expect(within(account).getByText("Connect to see account details.")).toBeTruthy();
    expect(within(account).getByRole("heading", { name: "Connect your Figma account" })).toBeTruthy();
    expect(within(account).getAllByRole("button").map((button) => button.textContent)).toEqual([
      "Continue with Figma",
      "Check login",
      "Clear",
    ]);
    await within(account).findByText("Connect Figma first.");
  });
});
