// The colour theme: the desktop's preference (WebKitGTK takes `prefers-color-scheme` from the GTK
// theme), or light or dark as chosen in the profile view and remembered. The page's root carries
// the theme in force as data-theme.

import { readStored, writeStored } from "../shared/web-storage";

export type ThemeChoice = "system" | "light" | "dark";
export const THEME_KEY = "tessary.theme";
const PREFERS_LIGHT = "(prefers-color-scheme: light)";

export function readThemeChoice(): ThemeChoice {
  const stored = readStored(THEME_KEY);
  return stored === "light" || stored === "dark" ? stored : "system";
}

export function effectiveTheme(choice: ThemeChoice, prefersLight: boolean): "light" | "dark" {
  if (choice !== "system") return choice;
  return prefersLight ? "light" : "dark";
}

let stopFollowing: (() => void) | undefined;

/** Puts the chosen theme in force; with "system" it follows the desktop as it changes. */
export function applyTheme(choice: ThemeChoice = readThemeChoice()): void {
  stopFollowing?.();
  stopFollowing = undefined;
  const media = typeof matchMedia === "function" ? matchMedia(PREFERS_LIGHT) : undefined;
  const apply = () => {
    document.documentElement.dataset.theme = effectiveTheme(choice, media?.matches ?? false);
  };
  apply();
  if (choice === "system" && media) {
    media.addEventListener("change", apply);
    stopFollowing = () => media.removeEventListener("change", apply);
  }
}

export function chooseTheme(choice: ThemeChoice): void {
  writeStored(THEME_KEY, choice);
  applyTheme(choice);
}
