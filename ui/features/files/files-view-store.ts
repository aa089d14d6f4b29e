// The Files view's own state: which files are expanded, which page is syncing, the status line
// and the deletion waiting for confirmation.

import { createStore, type StoreApi } from "zustand/vanilla";
import { describeFigmaError } from "../../figma/messages";
import type { LibraryFile, LibraryPage } from "../../model/library-records";
import type { AppStore } from "../../store/app-store";

export interface Confirmation {
  title: string;
  message: string;
  confirmLabel: string;
  /** Runs on confirm; the dialog closes when it has finished and stays open when it fails. */
  action(): Promise<void>;
}

export interface FilesViewState {
  expanded: ReadonlySet<string>;
  runningPageId: string | null;
  status: string;
  pending: Confirmation | null;

  toggleFile(fileId: string): void;
  askDeleteFile(file: LibraryFile): void;
  askDeletePage(page: LibraryPage): void;
  dismissConfirmation(): void;
  syncPage(file: LibraryFile, page: LibraryPage): Promise<void>;
}

export type FilesViewStore = StoreApi<FilesViewState>;

export function createFilesViewStore(app: AppStore): FilesViewStore {
  return createStore<FilesViewState>()((set, get) => ({
    expanded: new Set(),
    runningPageId: null,
    status: "",
    pending: null,

    toggleFile(fileId) {
      const expanded = new Set(get().expanded);
      if (expanded.has(fileId)) expanded.delete(fileId);
      else expanded.add(fileId);
      set({ expanded });
    },

    askDeleteFile(file) {
      set({
        pending: {
          title: `Delete ${file.name}?`,
          message: "This removes the file, its pages, frames, and thumbnails from this computer. It will not delete anything from Figma.",
          confirmLabel: "Delete file",
          action: async () => {
            await app.getState().deleteIndexedFile(file.id);
            set({ status: `Deleted ${file.name} from the local index.` });
          },
        },
      });
    },

    askDeletePage(page) {
      set({
        pending: {
          title: `Delete ${page.name}?`,
          message: "This removes the page and its indexed frames from this computer. It will not delete anything from Figma.",
          confirmLabel: "Delete page",
          action: async () => {
            await app.getState().deleteIndexedPage(page.id);
            set({ status: `Deleted page ${page.name} from the local index.` });
          },
        },
      });
    },

    dismissConfirmation() {
      set({ pending: null });
    },

    async syncPage(file, page) {
      if (get().runningPageId !== null) return;
      set({ runningPageId: page.id });
      try {
        const report = (message: string) => set({ status: message });
        const done = await app.getState().runPageSync(() => app.getState().syncPage(file, page, report));
        set({ status: done });
      } catch (failure) {
        set({ status: describeFigmaError(failure) });
      } finally {
        set({ runningPageId: null });
      }
    },
  }));
}
