// The page's one application store, created the first time the root view asks for it.

import { createAppStore, type AppStore } from "../store/app-store";

let pageStore: AppStore | undefined;

export function pageAppStore(): AppStore {
  pageStore ??= createAppStore();
  return pageStore;
}
