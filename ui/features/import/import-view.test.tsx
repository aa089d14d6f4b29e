// @vitest-environment jsdom
// The import view as the designer uses it: the import card over a Figma session, on the real
// root view and a SQLite library.
import { act, fireEvent, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { answerFromFile, type FigmaAnswer } from "../../test-support/fake-figma";
import { fileOf, frame, page } from "@tessary/extraction/test-support/figma-trees";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";

import { FAKE_TIMERS, serveFigmaSession, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";
import { renderApp } from "../../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
beforeEach(() => storeSignedIn(storage()));
afterEach(() => vi.useRealTimers());

const cover = page("Empty", []);
const figmaFile = {
  ...fileOf(page("Auth", [frame("Sign in"), frame("Sign up")]), page("Billing", [frame("Plans")]), cover),
  name: "Shop",
};

/** A connected login session whose Figma reads come from `answer` (default: the Shop file). */
const serveSession = (answer: FigmaAnswer = answerFromFile(figmaFile)) => serveFigmaSession(answer);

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
    expect(within(card).getByText("Choose at least one page to index.")).toBeTruthy();
    expect(within(card).getByText("0 of 2 pages selected")).toBeTruthy();

    await userEvent.click(within(card).getByRole("button", { name: /Billing/ }));
    expect(primary().textContent).toBe("Index 1 selected page");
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
