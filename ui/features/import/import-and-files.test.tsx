// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { answerFromFile, type FigmaRead } from "../../test-support/fake-figma";
import { fileOf, frame, page } from "@tessary/extraction/test-support/figma-trees";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { clearLoginState, storeLoginState } from "../../figma/credentials";
import { FAKE_TIMERS, serveLoginService, storeSignedIn, useTestLibrary, ACCOUNT } from "../../test-support/store-kit";
import { renderApp } from "../../test-support/render-app";


const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
beforeEach(() => {
  clearLoginState();
  storeSignedIn(storage());
});
afterEach(() => vi.useRealTimers());

const cover = page("Empty", []);
const figmaFile = {
  ...fileOf(page("Auth", [frame("Sign in"), frame("Sign up")]), page("Billing", [frame("Plans")]), cover),
  name: "Shop",
};

/** A connected login session whose Figma reads come from `answer` (default: the Shop file). */
function serveSession(answer: (read: FigmaRead) => unknown = answerFromFile(figmaFile)) {
  storeLoginState("tessary-1");
  return serveLoginService({
    session: () => ({ connected: true, state: "tessary-1" }),
    me: () => ACCOUNT,
    figma: (path, query) =>
      answer({
        route: "session",
        operation: path.replace("/api/figma/", "") as FigmaRead["operation"],
        credential: query.get("state") ?? "",
        ...(query.has("key") ? { key: query.get("key")! } : {}),
        ...(query.has("ids") ? { ids: query.get("ids")!.split(",") } : {}),
        ...(query.has("depth") ? { depth: Number(query.get("depth")) } : {}),
      }),
  });
}

async function openImport() {
  const rendered = await renderApp();
  act(() => rendered.store.getState().setActiveView("import"));
  const card = screen.getByRole("region", { name: "Import by file link" });
  return { ...rendered, card, input: within(card).getByRole("textbox", { name: "Figma file link or key" }) };
}

describe("the import card", () => {
  it("identifies a file, lets the designer choose pages and names the button by the count", async () => {
    serveSession();
    const { card, input } = await openImport();
    expect(within(card).getByText(/Tessary is connected and ready to import\./)).toBeTruthy();
    const primary = () => within(card).getAllByRole("button").at(-1)!;
    expect(primary().textContent).toBe("Identify file");
    expect((primary() as HTMLButtonElement).disabled).toBe(true);

    await userEvent.type(input, "SHOP");
    await userEvent.click(within(card).getByRole("button", { name: "Identify file" }));
    await within(card).findByText("Shop / 2 pages / 3 frames");
    expect(within(card).getByText("File identified: Shop / 2 pages / 3 frames. Choose pages to index.")).toBeTruthy();
    expect(primary().textContent).toBe("Index 2 selected pages");
    const toggles = within(card).getAllByRole("button", { pressed: true });
    expect(toggles.map((toggle) => toggle.textContent)).toEqual(["✓Auth2", "✓Billing1"]);

    await userEvent.click(within(card).getByRole("button", { name: "None" }));
    expect(primary().textContent).toBe("Index 0 selected pages");
    expect((primary() as HTMLButtonElement).disabled).toBe(true);
    expect(within(card).getByText("0 of 2 pages selected")).toBeTruthy();

    await userEvent.click(within(card).getByRole("button", { name: /Billing/ }));
    expect(primary().textContent).toBe("Index 1 selected pages");
    expect((primary() as HTMLButtonElement).disabled).toBe(false);

    await userEvent.type(input, "-other");
    expect(primary().textContent).toBe("Identify file");
    expect(within(card).queryByText("Pages to index")).toBeNull();
  });

  it("marks every page Ready when a large file identifies as an outline without frames", async () => {
    const whole = answerFromFile(figmaFile);
    serveSession((read) => {
      if (read.operation === "file" && read.depth === undefined) {
        throw new Error('Figma API 400 Bad Request: {"status":400,"err":"Request too large"}');
      }
      return whole(read);
    });
    const { card, input } = await openImport();
    await userEvent.type(input, "SHOP");
    await userEvent.click(within(card).getByRole("button", { name: "Identify file" }));
    await within(card).findByText("Shop / 3 pages");
    const toggles = within(card).getAllByRole("button", { pressed: true });
    expect(toggles.map((toggle) => toggle.textContent)).toEqual(["✓AuthReady", "✓BillingReady", "✓EmptyReady"]);
    expect(within(card).getByRole("button", { name: /Index 3 selected pages/ })).toBeTruthy();
  });

  it("shows the elapsed time of a running step, 59s then 1m 00s", async () => {
    vi.useFakeTimers({ ...FAKE_TIMERS, shouldAdvanceTime: true });
    serveSession(() => new Promise(() => undefined));
    const { card, input } = await openImport();
    fireEvent.change(input, { target: { value: "SHOP" } });
    fireEvent.click(within(card).getByRole("button", { name: "Identify file" }));
    await within(card).findByText("Loading Figma file...");
    expect(within(card).getByRole("button", { name: "Identifying file..." })).toBeTruthy();

    await act(() => vi.advanceTimersByTimeAsync(59_000));
    expect(card.querySelector(".status-box__elapsed")?.textContent).toBe("59s");
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(card.querySelector(".status-box__elapsed")?.textContent).toBe("1m 00s");
    expect(card.querySelector(".status-box .spin")).toBeTruthy();
  });

  it("sends an already indexed file to Files with no file open", async () => {
    serveSession();
    await testLibrary().repository.saveIndexedFile(
      indexedFile("SHOP", [indexedPage("0:1", [indexedFrame("1:1")])], { file: { key: "SHOP", name: "Shop", url: "" } }),
    );
    const { store, card, input } = await openImport();
    act(() => store.setState({ selectedFileId: "file-workspace-test-SHOP" }));
    await userEvent.type(input, "https://www.figma.com/design/SHOP/Shop");
    await userEvent.click(within(card).getByRole("button", { name: "Identify file" }));
    expect(within(card).getByText(/^Shop is already indexed\./)).toBeTruthy();

    await userEvent.click(within(card).getByRole("button", { name: "Open Files" }));
    expect(store.getState()).toMatchObject({ activeView: "files", selectedFileId: null });
    expect(screen.getByRole("heading", { name: "Local library" })).toBeTruthy();
  });

  it("keeps the project browsing card in the page, hidden", async () => {
    serveSession();
    await openImport();
    const hidden = document.querySelector<HTMLElement>(".project-card")!;
    expect(hidden.hidden).toBe(true);
    expect(hidden.textContent).toContain("Project browsing paused");
    expect(screen.queryByRole("heading", { name: "Project browsing paused" })).toBeNull();
  });
});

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
    serveSession(() => {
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
    serveSession(() => new Promise(() => undefined));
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
