// The page's stores: the application store, with the watch on Figma and the plugin pairing
// beside it. They start once the library has first been read and stop together.

import { createFigmaWatch, type FigmaWatchOptions, type FigmaWatchStore } from "../features/watch/figma-watch";
import { createPluginsStore, type InvokeCommand, type PluginsStore } from "../features/plugins/plugins-store";
import { invoke } from "../native/invoke";
import { isDesktopShell } from "../native/shell";
import { createAppStore, type AppStore, type AppStoreOptions } from "../store/app-store";

export interface AppStores extends AppStore {
  /** What changed in Figma, and the thumbnails still being fetched. */
  watch: FigmaWatchStore;
  /** The Figma plugins paired with the app, and a pairing waiting for the designer. */
  plugins: PluginsStore;
}

export interface AppStoresOptions extends Omit<AppStoreOptions, "startBeside"> {
  /** How the watch on Figma reads and syncs (tests give their own). */
  watch?: Omit<FigmaWatchOptions, "now" | "log">;
  /** How the plugins are asked about: the app's commands; none outside the app (no pairing). */
  pluginCommands?: InvokeCommand;
}

export function createAppStores({ watch: watchOptions, pluginCommands, ...options }: AppStoresOptions): AppStores {
  const log = options.console ?? console;
  const plugins = createPluginsStore({ invoke: pluginCommands ?? (isDesktopShell() ? invoke : undefined), log });
  const app = createAppStore({
    ...options,
    startBeside() {
      watch.getState().start();
      plugins.getState().start();
    },
  });
  const watch = createFigmaWatch(app, { now: options.now, log, ...watchOptions });
  const stopApp = app.stopTimers;
  return Object.assign(app, {
    watch,
    plugins,
    stopTimers() {
      stopApp();
      watch.getState().stop();
      plugins.getState().stop();
    },
  });
}
