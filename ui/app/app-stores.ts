// The page's stores: the application store, with the watch on Figma and the plugin pairing
// beside it. They start once the library has first been read and stop together.

import { createFigmaWatch, type FigmaWatchOptions, type FigmaWatchStore } from "../features/watch/figma-watch";
import { createPluginsStore, type InvokeCommand, type PluginsStore } from "../features/plugins/plugins-store";
import { createMeaningStore, type MeaningStore } from "../features/meaning/meaning-store";
import { invoke } from "../native/invoke";
import { isDesktopShell } from "../native/shell";
import { createAppStore, type AppStore, type AppStoreOptions } from "../store/app-store";

export interface AppStores extends AppStore {
  /** What changed in Figma, and the thumbnails still being fetched. */
  watch: FigmaWatchStore;
  /** The Figma plugins paired with the app, and a pairing waiting for the designer. */
  plugins: PluginsStore;
  /** Search by meaning: its status and what it found. */
  meaning: MeaningStore;
}

export interface AppStoresOptions extends Omit<AppStoreOptions, "startBeside"> {
  /** How the watch on Figma reads and syncs (tests give their own). */
  watch?: Omit<FigmaWatchOptions, "now" | "log">;
  /** How the plugins are asked about: the app's commands; none outside the app (no pairing). */
  pluginCommands?: InvokeCommand;
  /** How search by meaning is asked: the app's commands; none outside the app. */
  meaningCommands?: InvokeCommand;
}

export function createAppStores({ watch: watchOptions, pluginCommands, meaningCommands, ...options }: AppStoresOptions): AppStores {
  const log = options.console ?? console;
  const plugins = createPluginsStore({ invoke: pluginCommands ?? (isDesktopShell() ? invoke : undefined), log });
  const app = createAppStore({
    ...options,
    startBeside() {
      watch.getState().start();
      plugins.getState().start();
      meaning.getState().start();
    },
  });
  const meaning = createMeaningStore({
    invoke: meaningCommands ?? (isDesktopShell() ? invoke : undefined),
    log,
    showResults() {
      app.getState().closeFramePreview();
      app.getState().setActiveView("search");
    },
  });
  // Each search's related frames follow its exact results; a new search closes "Frames like …".
  app.subscribe((state, before) => {
    if (state.results.query === before.results.query && state.query === before.query) return;
    if (state.query !== before.query) meaning.getState().closeLike();
    meaning.getState().relate(state.results.query);
  });
  const watch = createFigmaWatch(app, { now: options.now, log, ...watchOptions });
  const stopApp = app.stopTimers;
  return Object.assign(app, {
    watch,
    plugins,
    meaning,
    stopTimers() {
      stopApp();
      watch.getState().stop();
      plugins.getState().stop();
      meaning.getState().stop();
    },
  });
}
