// @vitest-environment jsdom
import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useMemoryStorage } from "../test-support/memory-storage";
import { ACCOUNT, serveLoginService, storeSignedIn, useTestLibrary } from "../test-support/store-kit";
import { renderApp } from "../test-support/render-app";
import { THEME_KEY, applyTheme, effectiveTheme, readThemeChoice } from "./theme-choice";

const storage = useMemoryStorage();
useTestLibrary();

/** A desktop whose light preference the test flips. */
function desktop(prefersLight: boolean) {
  const listeners = new Set<() => void>();
  const media = {
    matches: prefersLight,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", () => media);
  return {
    flip(light: boolean) {
      media.matches = light;
      for (const listener of listeners) listener();
    },
    listeners,
  };
}

const theme = () => document.documentElement.dataset.theme;

afterEach(() => vi.unstubAllGlobals());

describe("the theme", () => {
  it.each([
    ["system", true, "light"],
    ["system", false, "dark"],
    ["light", false, "light"],
    ["dark", true, "dark"],
  ] as const)("%s with a desktop that prefers light: %s gives %s", (choice, prefersLight, shown) => {
    expect(effectiveTheme(choice, prefersLight)).toBe(shown);
  });

  it("follows the desktop while System is chosen, and stops once a theme is chosen", () => {
    const screenOf = desktop(false);
    applyTheme("system");
    expect(theme()).toBe("dark");
    screenOf.flip(true);
    expect(theme()).toBe("light");
    applyTheme("dark");
    expect(screenOf.listeners.size).toBe(0);
    screenOf.flip(false);
    expect(theme()).toBe("dark");
  });

  it("is chosen in the profile view and remembered; anything else stored counts as System", async () => {
    desktop(false);
    storeSignedIn(storage());
    serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
    const { store } = await renderApp();
    act(() => store.getState().setActiveView("profile"));
    await userEvent.click(await screen.findByRole("radio", { name: "Light" }));
    expect(theme()).toBe("light");
    expect(storage().getItem(THEME_KEY)).toBe("light");
    expect(readThemeChoice()).toBe("light");
    storage().setItem(THEME_KEY, "sepia");
    expect(readThemeChoice()).toBe("system");
  });
});
