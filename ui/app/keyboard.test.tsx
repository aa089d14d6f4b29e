// @vitest-environment jsdom
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { ACCOUNT, serveLoginService, storeSignedIn, useTestLibrary } from "../test-support/store-kit";
import { ConfirmDialog } from "../components/confirm-dialog";
import { renderApp } from "../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

async function libraryOfThree() {
  storeSignedIn(storage());
  serveLoginService({ session: () => ({ connected: true, state: "tessary-1" }), me: () => ACCOUNT });
  await testLibrary().repository.saveIndexedFile(
    indexedFile("K", [
      indexedPage("0:1", [
        indexedFrame("1:1", { name: "Checkout cart" }),
        indexedFrame("1:2", { name: "Checkout payment" }),
        indexedFrame("1:3", { name: "Checkout receipt" }),
      ]),
    ]),
  );
}

const searchBox = () => screen.getByRole("searchbox", { name: "Search designs" });
const selectedNames = () =>
  screen.queryAllByRole("gridcell").filter((cell) => cell.getAttribute("aria-selected") === "true").map((cell) => cell.querySelector(".result-card__name")?.textContent);

describe("the keyboard path", () => {
  beforeEach(libraryOfThree);

  it("finds a frame, previews it and opens it in Figma without the mouse", async () => {
    const opened = vi.fn();
    vi.stubGlobal("open", opened);
    const { store } = await renderApp();
    await userEvent.click(screen.getByRole("button", { name: "Files" }));
    await userEvent.keyboard("/");
    await waitFor(() => expect(document.activeElement).toBe(searchBox()));

    await userEvent.keyboard("checkout");
    await waitFor(() => expect(store.getState().query).toBe("checkout"), { timeout: 5000 });
    await userEvent.keyboard("{ArrowDown}");
    expect(selectedNames()).toEqual(["Checkout cart"]);
    await userEvent.keyboard("{ArrowRight}");
    expect(selectedNames()).toEqual(["Checkout payment"]);
    await userEvent.keyboard("{Enter}");
    expect(store.getState().previewFrame?.name).toBe("Checkout payment");

    await userEvent.keyboard("{Escape}");
    expect(store.getState().previewFrame).toBeNull();
    expect(store.getState().query).toBe("checkout"); // the first Escape only closes the preview
    await userEvent.keyboard("{Control>}{Enter}{/Control}");
    expect(opened).toHaveBeenCalledWith(expect.stringContaining("node-id=1-2"), "_blank", "noopener,noreferrer");

    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(store.getState().query).toBe(""));
    expect(document.activeElement).toBe(searchBox());
  });

  it("moves among the library's file cards with the arrow keys and opens one with Enter", async () => {
    await testLibrary().repository.saveIndexedFile(indexedFile("L", [indexedPage("0:1", [indexedFrame("1:1")])]));
    const { store } = await renderApp();
    const cards = await screen.findAllByRole("button", { name: /^File [KL]/ });
    expect(cards).toHaveLength(2);
    act(() => cards[0].focus());
    await userEvent.keyboard("{ArrowRight}");
    expect(document.activeElement).toBe(cards[1]);
    await userEvent.keyboard("{ArrowRight}");
    expect(document.activeElement).toBe(cards[1]); // the last card stays
    await userEvent.keyboard("{ArrowLeft}{Enter}");
    expect(store.getState().selectedFileId).toBe(store.getState().files.find((file) => cards[0].textContent?.includes(file.name))?.id);
  });

  it("Ctrl+K reaches the search box even from another text field, and ? lists the shortcuts", async () => {
    await renderApp();
    const note = document.createElement("input");
    note.setAttribute("aria-label", "A note");
    document.body.append(note);
    await userEvent.type(note, "a/?");
    expect(note.value).toBe("a/?"); // text, not shortcuts, in a text field
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();

    await userEvent.keyboard("{Control>}k{/Control}");
    await waitFor(() => expect(document.activeElement).toBe(searchBox()));
    act(() => searchBox().blur());
    await userEvent.keyboard("?");
    const sheet = screen.getByRole("dialog", { name: "Keyboard shortcuts" });
    expect(sheet.textContent).toContain("Open the selected frame in Figma");
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Keyboard shortcuts" })).toBeNull();
    note.remove();
  });
});

describe("a modal dialog keeps the keyboard inside it", () => {
  it("wraps Tab and Shift+Tab at its ends and gives the focus back when it closes", async () => {
    const opener = document.createElement("button");
    opener.textContent = "Delete page";
    document.body.append(opener);
    opener.focus();
    const { unmount } = render(
      <ConfirmDialog title="Delete page?" message="It goes." confirmLabel="Delete" onConfirm={async () => {}} onClose={() => {}} />,
    );
    const cancel = screen.getByRole("button", { name: "Cancel" });
    const confirm = screen.getByRole("button", { name: "Delete" });
    expect(document.activeElement).toBe(confirm);
    await userEvent.tab();
    expect(document.activeElement).toBe(cancel);
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(confirm);
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(cancel);
    act(() => opener.focus()); // focus that escaped the dialog comes back in with the next Tab
    await userEvent.tab();
    expect(document.activeElement).toBe(cancel);

    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});
