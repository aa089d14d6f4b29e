// When the shell runs under test automation (a test-only flag of the binary), the page hands
// its store and library operations to the driving script, so benchmarks can fill a library and
// time a keystroke from inside the page. Never present in an ordinary run.

import { saveIndexedFile, searchLibrary } from "../library/library-store";
import { shellInfo } from "../native/shell";
import { pageAppStore } from "./page-store";

export function exposeForAutomation(): void {
  if (!shellInfo()?.automation) return;
  Object.assign(window, {
    __tessaryAutomation: { app: pageAppStore(), saveIndexedFile, searchLibrary },
  });
}
