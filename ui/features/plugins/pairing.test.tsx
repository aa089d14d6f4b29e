// @vitest-environment jsdom
// What the page offers around the plugin bridge: the dialog a pairing plugin brings up, and the
// paired plugins in Profile.
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useMemoryStorage } from "../../test-support/memory-storage";
import type { PairedPlugin, PendingPairing } from "./plugins-store";
import { storeLoginState } from "../../figma/credentials";
import { ACCOUNT, createTestStore, serveLoginService, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";
import { renderApp } from "../../test-support/render-app";

const storage = useMemoryStorage();
useTestLibrary();
beforeEach(() => storeSignedIn(storage()));

/** The app's plugin commands, over a pairing that may wait and the plugins paired so far. */
function pluginCommands() {
  const app = {
    pending: null as PendingPairing | null,
    paired: [] as PairedPlugin[],
    answers: [] as unknown[],
    async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
      if (command === "bridge_pairing_request") return app.pending as T;
      if (command === "bridge_answer_pairing") {
        app.answers.push(args);
        if (args.allow) app.paired.push({ id: "p1", name: app.pending!.name, pairedAt: "2027-01-04T10:00:00.000Z" });
        app.pending = null;
        return true as T;
      }
      if (command === "bridge_paired_plugins") return app.paired as T;
      if (command === "bridge_forget_plugin") {
        app.paired = app.paired.filter((plugin) => plugin.id !== args.id);
        return true as T;
      }
      throw new Error(`command ${command} not found`);
    },
  };
  return app;
}

describe("a plugin asking to pair", () => {
  it.each([
    ["Allow", true],
    ["Deny", false],
  ])("brings up a dialog with its name and code; %s answers it", async (button, allow) => {
    const app = pluginCommands();
    const { store } = await renderApp(createTestStore({ pluginCommands: app.invoke }));
    app.pending = { id: "r1", name: "Tessary plugin in Figma", code: "604213" };
    await act(() => store.plugins.getState().poll());
    const dialog = screen.getByRole("alertdialog", { name: "A Figma plugin asks to send files to Tessary" });
    expect(within(dialog).getByText(/Tessary plugin in Figma/)).toBeTruthy();
    expect(within(dialog).getByLabelText("Pairing code").textContent).toBe("604 213");
    await userEvent.click(within(dialog).getByRole("button", { name: button }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(app.answers).toEqual([{ id: "r1", allow }]);
  });

  it("is denied with Escape", async () => {
    const app = pluginCommands();
    const { store } = await renderApp(createTestStore({ pluginCommands: app.invoke }));
    app.pending = { id: "r2", name: "P", code: "111111" };
    await act(() => store.plugins.getState().poll());
    await userEvent.keyboard("{Escape}");
    expect(app.answers).toEqual([{ id: "r2", allow: false }]);
  });
});

describe("the paired plugins in Profile", () => {
  // The Profile view checks the sign-in as it opens: the login service knows the session.
  beforeEach(() => {
    storeLoginState("tessary-1");
    serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
  });

  it("are listed and can be forgotten", async () => {
    const app = pluginCommands();
    app.paired = [
      { id: "p1", name: "Tessary plugin in Figma", pairedAt: "2027-01-04T10:00:00.000Z" },
      { id: "p2", name: "Laptop plugin", pairedAt: "2026-12-20T10:00:00.000Z" },
    ];
    const { store } = await renderApp(createTestStore({ pluginCommands: app.invoke }));
    act(() => store.getState().setActiveView("profile"));
    const section = await screen.findByRole("region", { name: "Figma plugin" });
    const row = (await within(section).findByText("Laptop plugin")).closest("li") as HTMLElement;
    expect(within(section).getAllByRole("listitem")).toHaveLength(2);
    await userEvent.click(within(row).getByRole("button", { name: "Forget" }));
    await waitFor(() => expect(app.paired.map((plugin) => plugin.id)).toEqual(["p1"]));
    await waitFor(() => expect(within(section).getAllByRole("listitem")).toHaveLength(1));
    expect(within(section).getByText("Tessary plugin in Figma")).toBeTruthy();
  });

  it("are not offered outside the app", async () => {
    const { store } = await renderApp();
    act(() => store.getState().setActiveView("profile"));
    await screen.findByRole("region", { name: "Local index summary" });
    expect(screen.queryByRole("region", { name: "Figma plugin" })).toBeNull();
  });
});
