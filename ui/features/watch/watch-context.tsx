import { storeContext } from "../../components/store-context";
import type { FigmaWatchState, FigmaWatchStore } from "./figma-watch";

const watch = storeContext<FigmaWatchState, FigmaWatchStore>("watch on Figma");

export const WatchStoreContext = watch.Context;
/** One value of the watch on Figma (changes, thumbnails being fetched). */
export const useWatch = watch.useValue;
