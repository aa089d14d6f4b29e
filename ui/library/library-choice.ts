import { shellLibraryTransport } from "../native/library-transport";
import { isDesktopShell } from "../native/shell";
import { createBrowserLibraryRepository } from "./browser-library-repository";
import type { LibraryRepository } from "./library-repository";
import { createNativeLibraryRepository } from "./native-library-repository";

/**
 * The library behind the page, chosen once at start-up: the native library inside the desktop
 * shell, the browser fallback store anywhere else.
 */
export function chooseLibraryRepository(): LibraryRepository {
  return isDesktopShell() ? createNativeLibraryRepository(shellLibraryTransport) : createBrowserLibraryRepository();
}
