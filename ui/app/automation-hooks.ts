// When the shell runs under test automation (a test-only flag of the binary), the page hands
// its store and library operations to the driving script, so benchmarks can fill a library and
// time a keystroke from inside the page. Never present in an ordinary run.

import type { LibraryRepository } from "../library/library-repository";
import { shellInfo } from "../native/shell";
import type { AppStore } from "../store/app-store";

export function exposeForAutomation(app: AppStore, library: LibraryRepository): void {
  if (!shellInfo()?.automation) return;
  Object.assign(window, {
    __tessaryAutomation: {
      app,
      saveIndexedFile: library.saveIndexedFile.bind(library),
      searchLibrary: library.searchLibrary.bind(library),
    },
  });
}
