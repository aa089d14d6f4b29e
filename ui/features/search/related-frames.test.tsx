// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { createTestStore, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";
import { renderApp, renderInStores } from "../../test-support/render-app";
import type { MeaningStatus } from "../meaning/meaning-store";
import { MeaningSetting } from "../meaning/meaning-setting";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();

beforeEach(() => storeSignedIn(storage()));

const frameRow = (id: string, name: string) => ({
  id,
  name,
  fileId: "f",
  pageId: "p",
  fileName: "Mobile app",
  pageName: "Flows",
  tags: [],
  figmaUrl: `https://www.figma.com/file/k?node-id=${id}`,
  thumbPath: "",
  similarity: 0.2,
});

/** The app's meaning commands: ready, with a related frame for any query and for any frame. */
function meaningApp(status: Partial<MeaningStatus> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke = async <T,>(command: string, args: Record<string, unknown>): Promise<T> => {
    calls.push([command, args]);
    if (command === "meaning_status") {
      return { state: "ready", understood: 2, frames: 2, downloadBytes: 812_700_000, engineLoaded: true, message: "", ...status } as T;
    }
    if (command === "meaning_turn_off" || command === "meaning_turn_on") return true as T;
    if (command === "meaning_related") return { rows: [frameRow("r1", "Card entry")] } as T;
    return { rows: [frameRow("s1", "Payment step"), frameRow("s2", "Order summary")] } as T;
  };
  return { calls, invoke };
}

async function openWithMeaning(status: Partial<MeaningStatus> = {}) {
  await testLibrary().repository.saveIndexedFile(
    indexedFile("A", [indexedPage("0:1", [indexedFrame("1:1", { name: "Checkout form", textContent: "Pay now" })])]),
  );
  const app = meaningApp(status);
  const { store } = await renderApp(createTestStore({ meaningCommands: app.invoke }));
  await waitFor(() => expect(store.meaning.getState().status.state).toBe(status.state ?? "ready"));
  return { store, app };
}

const typeQuery = async (text: string) => {
  const box = screen.getByRole("searchbox", { name: "Search designs" });
  await userEvent.clear(box);
  await userEvent.type(box, text);
};

describe("related by meaning", () => {
  it("lists the related frames below the exact results, which keep their title", async () => {
    const { app } = await openWithMeaning();
    await typeQuery("checkout");
    expect(await screen.findByRole("heading", { name: "1 frame ready" })).toBeTruthy();
    const related = await screen.findByRole("grid", { name: "Related by meaning" });
    expect(within(related).getByRole("button", { name: "Card entry" })).toBeTruthy();
    expect(app.calls).toContainEqual(["meaning_related", expect.objectContaining({ query: "checkout" })]);
    // The exact results come first in the page.
    const exact = screen.getByRole("grid", { name: "Results" });
    expect(exact.compareDocumentPosition(related) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  it("shows the related frames in place of the empty state when nothing matches exactly", async () => {
    await openWithMeaning();
    await typeQuery("wallet");
    expect(await screen.findByRole("grid", { name: "Related by meaning" })).toBeTruthy();
    expect(screen.queryByRole("heading", { name: "No matching frames yet" })).toBeNull();
    expect(screen.getByRole("heading", { name: "0 frames ready" })).toBeTruthy();
  });

  it("leaves the search as it is while search by meaning is off", async () => {
    const { app } = await openWithMeaning({ state: "off" });
    await typeQuery("wallet");
    expect(await screen.findByRole("heading", { name: "No matching frames yet" })).toBeTruthy();
    expect(screen.queryByRole("grid", { name: "Related by meaning" })).toBeNull();
    expect(app.calls.map(([command]) => command)).not.toContain("meaning_related");
  });

  it("shows similar frames in the preview, and Find similar opens frames like it", async () => {
    const { store, app } = await openWithMeaning();
    await typeQuery("checkout");
    await userEvent.click(await screen.findByRole("button", { name: "Checkout form" }));
    const similar = await screen.findByRole("region", { name: "Similar frames" });
    expect(await within(similar).findByRole("button", { name: /Payment step/ })).toBeTruthy();
    await userEvent.click(within(similar).getByRole("button", { name: "Find similar" }));
    expect(await screen.findByRole("heading", { name: "Frames like Checkout form" })).toBeTruthy();
    expect(store.getState().previewFrame).toBeNull();
    expect(screen.getByRole("grid", { name: "Frames like Checkout form" })).toBeTruthy();
    expect(app.calls).toContainEqual(["meaning_similar", expect.objectContaining({ limit: 60 })]);
    await userEvent.click(screen.getByRole("button", { name: "Back to results" }));
    expect(await screen.findByRole("heading", { name: "1 frame ready" })).toBeTruthy();
  });

  it("searches by a picture pasted into the search box", async () => {
    const { app } = await openWithMeaning();
    const picture = new File([new Uint8Array([137, 80, 78, 71])], "shot.png", { type: "image/png" });
    const box = screen.getByRole("searchbox", { name: "Search designs" });
    act(() => {
      fireEvent.paste(box, { clipboardData: { files: [picture], getData: () => "" } });
    });
    expect(await screen.findByRole("heading", { name: "Frames like the pasted picture" })).toBeTruthy();
    expect(app.calls).toContainEqual(["meaning_picture", expect.objectContaining({ picture: "iVBORw==" })]);
  });

  it("turns off from the profile's switch, which names the download", async () => {
    const app = meaningApp();
    const store = createTestStore({ meaningCommands: app.invoke });
    await store.meaning.getState().refreshStatus();
    renderInStores(store, <MeaningSetting />);
    const toggle = screen.getByRole("switch", { name: "Search by meaning and look" }) as HTMLInputElement;
    expect(toggle.closest("section")?.textContent).toContain("Downloads the model (813 MB, once)");
    expect(screen.getByRole("status").textContent).toBe("Every frame understood (2)");
    expect(toggle.checked).toBe(true);
    await userEvent.click(toggle);
    expect(app.calls.map(([command]) => command)).toContain("meaning_turn_off");
  });
});
