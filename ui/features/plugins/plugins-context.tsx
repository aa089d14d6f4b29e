import { storeContext } from "../../components/store-context";
import type { PluginsState, PluginsStore } from "./plugins-store";

const plugins = storeContext<PluginsState, PluginsStore>("plugins store");

export const PluginsStoreContext = plugins.Context;
/** One value of the paired plugins and the pairing waiting for an answer. */
export const usePlugins = plugins.useValue;
