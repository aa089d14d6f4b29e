// @vitest-environment jsdom
// The Files view as the designer uses it: files and their pages, deletes behind a confirmation,
// and one page sync at a time, on the real root view and a SQLite library.
import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";

import { serveFigmaSession, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";
import { renderApp } from "../../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
beforeEach(() => storeSignedIn(storage()));
afterEach(() => vi.useRealTimers());

describe("the Files view", () => {
  async function openFiles() {
    await testLibrary().repository.saveIndexedFile(
      indexedFile(
        "SHOP",
        [
          indexedPage("0:1", Array.from({ length: 10 }, (_, i) => indexedFrame(`1:${i}`)), { name: "Screens", frameCount: 12 }),
          indexedPage("0:2", [], { name: "Later", sortOrder: 1, frameCount: 4 }),
          indexedPage("0:3", [], { name: "Unknown", sortOrder: 2 }),
        ],
        { partial: true, file: { key: "SHOP", name: "Shop", url: "" } },
      ),
    );
    const rendered = await renderApp();
    act(() => rendered.store.getState().setActiveView("files"));
    return { ...rendered, row: screen.getByRole("button", { name: /^Shop/ }) };
  }

  it("expands a file by click, Enter or Space and lists its pages with their counts", async () => {
    const { row } = await openFiles();
    expect(row.getAttribute("aria-expanded")).toBe("false");
    expect(row.textContent).toBe("ShShopSHOP10frames3pages");

    await userEvent.click(row);
    expect(row.getAttribute("aria-expanded")).toBe("true");
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((item) => item.querySelector(".page-row__count")?.textContent)).toEqual([
      "12 frames / 10 indexed",
      "4 frames available",
      "Not indexed yet",
    ]);
    expect(within(rows[0]).getAllByRole("button").map((button) => button.textContent)).toEqual(["Delete page", "Sync page"]);
    expect(within(rows[1]).getAllByRole("button").map((button) => button.textContent)).toEqual(["Index page"]);
    expect(within(rows[0]).getByRole("button", { name: "Sync page" }).getAttribute("title")).toBe("Sync page");

    row.focus();
    await userEvent.keyboard("{Enter}");
    expect(row.getAttribute("aria-expanded")).toBe("false");
    await userEvent.keyboard(" ");
    expect(row.getAttribute("aria-expanded")).toBe("true");
  });

  it("asks before deleting a file, without toggling the row, and keeps the dialog open when the delete fails", async () => {
    const { row } = await openFiles();
    const { repository, useRepository } = testLibrary();
    useRepository({ ...repository, deleteFile: () => Promise.reject(new Error("database is locked")) });

    await userEvent.click(screen.getByRole("button", { name: "Delete file" }));
    expect(row.getAttribute("aria-expanded")).toBe("false");
    const dialog = screen.getByRole("dialog", { name: "Delete Shop?" });
    expect(
      within(dialog).getByText("This removes the file, its pages, frames, and thumbnails from this computer. It will not delete anything from Figma."),
    ).toBeTruthy();
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete file" }));
    await waitFor(() => expect((within(dialog).getByRole("button", { name: "Delete file" }) as HTMLButtonElement).disabled).toBe(false));
    expect(screen.getByRole("dialog", { name: "Delete Shop?" })).toBeTruthy();

    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    useRepository(repository);
    await userEvent.click(screen.getByRole("button", { name: "Delete file" }));
    await userEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete file" }));
    await screen.findByText("No indexed files yet.");
  });

  it("gives the file's deletes back when its page sync fails", async () => {
    serveFigmaSession(() => {
      throw new Error("Figma API 500 Internal Server Error: {}");
    });
    const { row } = await openFiles();
    await userEvent.click(row);
    await userEvent.click(within(screen.getAllByRole("listitem")[0]).getByRole("button", { name: "Sync page" }));

    await screen.findByText("Figma API 500 Internal Server Error: {}");
    const deletes = screen.getAllByRole("button").filter((button) => /Delete (page|file)/.test(button.textContent ?? ""));
    expect(deletes.map((button) => (button as HTMLButtonElement).disabled)).toEqual([false, false]);
  });

  it("disables every sync and index button while one page syncs, and the deletes of its file", async () => {
    serveFigmaSession(() => new Promise(() => undefined));
    const { row } = await openFiles();
    await userEvent.click(row);
    await userEvent.click(within(screen.getAllByRole("listitem")[1]).getByRole("button", { name: "Index page" }));

    await screen.findByText(/^Indexing Later\.\.\.|^Loading selected pages/);
    const buttons = screen.getAllByRole("button").filter((button) => /Sync page|Index page/.test(button.textContent ?? ""));
    expect(buttons).toHaveLength(3);
    expect(buttons.every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.getAllByRole("listitem")[1].querySelector(".spin")).toBeTruthy();
    const deletes = screen.getAllByRole("button").filter((button) => /Delete (page|file)/.test(button.textContent ?? ""));
    expect(deletes.map((button) => [button.textContent, (button as HTMLButtonElement).disabled])).toEqual([
      ["Delete file", true],
      ["Delete page", true],
    ]);
  });
});
