// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { FIGMA_ACCOUNT_KEY } from "../model/current-user";
import { FAKE_TIMERS, USER, storeSignedIn, useTestLibrary } from "../test-support/store-kit";
import { renderApp, startApp } from "../test-support/render-app";
import { syncPillText } from "../features/watch/sync-indicator";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
const save = (...args: Parameters<typeof indexedFile>) => testLibrary().repository.saveIndexedFile(indexedFile(...args));

beforeEach(() => storeSignedIn(storage()));

const grid = () => document.querySelector(".results-grid") as HTMLElement;

describe("the root view", () => {
  it.each([
    ["no profile and no account", () => storage().clear()],
    ["a profile without a Figma account", () => storage().removeItem(FIGMA_ACCOUNT_KEY)],
  ])("shows only the onboarding with %s", async (_case, arrange) => {
    arrange();
    await renderApp();
    expect(screen.getByRole("region", { name: "Create Tessary account" })).toBeTruthy();
    expect(screen.queryByRole("navigation", { name: "Main navigation" })).toBeNull();
  });

  it("shows the loading text while the library loads, then the main window", async () => {
    startApp();
    expect(screen.getByRole("heading", { name: "Warming up local memory" })).toBeTruthy();
    await screen.findByRole("heading", { name: "No files indexed yet" });
    expect(screen.getByRole("navigation", { name: "Main navigation" })).toBeTruthy();
  });

  it("goes back to onboarding once the account is forgotten", async () => {
    const { store } = await renderApp();
    act(() => store.getState().setFigmaAccount(null));
    expect(screen.getByRole("heading", { name: "Create your Tessary account" })).toBeTruthy();
    expect(store.getState().currentUser).toEqual(USER);
  });
});

describe("the sidebar", () => {
  it("navigates, highlights the current view and counts the files", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1")])]);
    const { store } = await renderApp();
    const navigation = screen.getByRole("navigation", { name: "Main navigation" });
    const buttons = within(navigation).getAllByRole("button");
    expect(buttons.map((button) => button.textContent)).toEqual(["Home", "Search", "Files", "Import file"]);
    expect(within(navigation).getByRole("button", { name: "Home" }).getAttribute("aria-current")).toBe("page");

    await userEvent.click(within(navigation).getByRole("button", { name: "Files" }));
    expect(store.getState().activeView).toBe("files");
    expect(within(navigation).getByRole("button", { name: "Files" }).getAttribute("aria-current")).toBe("page");
    expect(document.querySelector(".sidebar__count")?.textContent).toBe("1");
    expect(document.querySelector(".sidebar__version")?.textContent).toMatch(/^v\d+\.\d+\.\d+$/);
  });

  it("names the profile button after the account, with fallbacks", async () => {
    storeSignedIn(storage(), { id: "9", handle: "", email: "" });
    const { store } = await renderApp();
    const profile = screen.getByRole("button", { name: /Profile/ });
    expect(profile.textContent).toBe("ProfileFigma account");
    await userEvent.click(profile);
    expect(store.getState().activeView).toBe("profile");
    expect(profile.getAttribute("aria-current")).toBe("page");
  });

  it("keeps an open file when Search or Home is chosen", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1")])]);
    const { store } = await renderApp();
    act(() => store.getState().openFile("file-workspace-test-A"));
    await userEvent.click(screen.getByRole("button", { name: "Search" }));
    expect(screen.getByRole("heading", { name: "File A" })).toBeTruthy();
    expect(screen.queryByRole("searchbox")).toBeNull();
  });
});

describe("the library grid", () => {
  it.each([
    [0, "No files indexed yet"],
    [1, "1 indexed file"],
    [2, "2 indexed files"],
  ])("titles a library of %i files", async (count, title) => {
    for (let i = 0; i < count; i++) await save(`K${i}`, [indexedPage("0:1", [indexedFrame("1:1")])]);
    await renderApp();
    expect(screen.getByRole("heading", { level: 2 }).textContent).toBe(title);
  });

  it("shows a file card with its cover initials as they are, and opens it", async () => {
    await save("abc", [indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")])], {
      file: { key: "abc", name: "design System", url: "" },
    });
    const { store } = await renderApp();
    const card = screen.getByRole("button", { name: /design System/ });
    expect(card.textContent).toBe("dedesign Systemabc1 page2 frames");
    await userEvent.click(card);
    expect(store.getState()).toMatchObject({ selectedFileId: "file-workspace-test-abc", activeView: "home" });
    expect(screen.getByRole("heading", { name: "design System" })).toBeTruthy();
    expect(screen.getByText("Indexed file")).toBeTruthy();
  });

  it("invites sample data in an empty library and imports it", async () => {
    const { store } = await renderApp();
    expect(screen.getByRole("heading", { name: "No indexed files yet" })).toBeTruthy();
    expect(screen.getByText("Connect Figma or import sample data to start building your local design memory.")).toBeTruthy();
    expect(screen.getByText("Not synced yet")).toBeTruthy();

    await userEvent.click(screen.getByRole("button", { name: "Import sample data" }));

    await screen.findByRole("heading", { name: "Pelura Mobile App" });
    expect(store.getState().selectedFileId).toBe("file-workspace-test-pelura-mobile-app");
    // The page tabs come with the file's first search, which may land a moment after the heading.
    const tabs = await screen.findByRole("tablist", { name: "Figma pages" });
    await waitFor(() => expect(within(tabs).getAllByRole("tab")).toHaveLength(4));
  });
});

describe("search", () => {
  it("searches on every keystroke and lists every frame as recent for a blank", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1", { name: "Login" }), indexedFrame("1:2", { name: "Logout" })])]);
    const { store } = await renderApp();
    const box = screen.getByRole("searchbox", { name: "Search designs" });
    expect(document.activeElement).toBe(box);
    expect(box.getAttribute("placeholder")).toBe("Search designs, flows, states, components...");

    await userEvent.type(box, " ");
    await screen.findByText("Search results");
    expect(store.getState().activeView).toBe("search");
    expect(screen.getByRole("heading", { name: "2 frames ready" })).toBeTruthy();

    await userEvent.clear(box);
    await userEvent.type(box, "login");
    await screen.findByRole("heading", { name: "1 frame ready" });
    // Each search is recorded once its results are painted.
    await waitFor(() => expect(testLibrary().library.rows("SELECT query FROM search_events")).toHaveLength(7));
    expect(testLibrary().library.rows("SELECT query FROM search_events").map((row: any) => row.query)).toEqual([
      " ",
      "",
      "l",
      "lo",
      "log",
      "logi",
      "login",
    ]);

    await userEvent.clear(box);
    await screen.findByText("Recent design memory");
  });

  it("suggests queries when nothing matches", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1")])]);
    await renderApp();
    await userEvent.type(screen.getByRole("searchbox"), "zebra");
    await screen.findByRole("heading", { name: "No matching frames yet" });
    expect(screen.getByText("Try a query like subscription modal, empty state, onboarding, pricing, or cancel flow.")).toBeTruthy();
  });
});

describe("the results view", () => {
  it("shows page tabs only when the frames come from more than one page, and filters by them", async () => {
    await save("one", [indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")], { name: "Only" })]);
    await save("two", [
      indexedPage("0:1", [indexedFrame("1:1"), indexedFrame("1:2")], { name: "Auth" }),
      indexedPage("0:2", [indexedFrame("2:1")], { name: "Billing", sortOrder: 1 }),
    ]);
    const { store } = await renderApp();

    act(() => store.getState().openFile("file-workspace-test-one"));
    await screen.findByRole("heading", { name: "File one" });
    await vi.waitFor(() => expect(within(grid()).getAllByRole("gridcell")).toHaveLength(2));
    expect(screen.queryByRole("tablist")).toBeNull();

    act(() => store.getState().openFile("file-workspace-test-two"));
    const tabs = within(await screen.findByRole("tablist", { name: "Figma pages" })).getAllByRole("tab");
    expect(tabs.map((tab) => tab.textContent)).toEqual(["All3", "Auth2", "Billing1"]);
    expect(tabs[0].getAttribute("aria-selected")).toBe("true");
    await userEvent.click(tabs[2]);
    await vi.waitFor(() => expect(within(grid()).getAllByRole("gridcell")).toHaveLength(1));
    expect(within(screen.getByRole("tablist")).getAllByRole("tab")[2].getAttribute("aria-selected")).toBe("true");

    await userEvent.click(screen.getByRole("button", { name: "All files" }));
    expect(store.getState().selectedFileId).toBeNull();
    expect(screen.getByRole("heading", { name: "2 indexed files" })).toBeTruthy();
  });

  it("draws frames without a kept picture as a gradient and initials, shaped 4 / 3 without a size", async () => {
    await save("A", [
      indexedPage("0:1", [
        indexedFrame("1:1", { name: "checkout", width: 390, height: 844 }),
        indexedFrame("1:2", { name: "Zero", width: 0, height: 300 }),
        indexedFrame("1:3", { name: "Linked", width: 100, height: 50, thumbDataUrl: "https://figma-renders.test/1.png" }),
        indexedFrame("1:4", { name: "Inline", thumbDataUrl: "data:image/png;base64,AAAA" }),
        indexedFrame("1:5", { name: "Kept", thumbDataUrl: "tessary://app/thumbnails/0123456789abcdef0123456789abcdef.jpg" }),
      ]),
    ]);
    await renderApp();
    await userEvent.type(screen.getByRole("searchbox"), " ");
    await screen.findByRole("heading", { name: "5 frames ready" });

    const thumbOf = (name: string) =>
      screen.getByRole("button", { name }).closest("article")!.querySelector(".frame-thumb") as HTMLElement;
    expect(thumbOf("checkout").style.aspectRatio).toBe("390 / 844");
    expect(thumbOf("checkout").textContent).toBe("CH");
    expect(thumbOf("checkout").style.background).toContain("linear-gradient");
    expect(thumbOf("Zero").style.aspectRatio).toBe("4 / 3");
    expect(thumbOf("Inline").style.aspectRatio).toBe("4 / 3");
    // A web link is a picture still to fetch (it may have expired): never a broken image.
    expect(thumbOf("Linked").querySelector("img")).toBeNull();
    expect(thumbOf("Linked").style.background).toContain("linear-gradient");
    expect(thumbOf("Linked").textContent).toBe("LI");
    expect(thumbOf("Kept").querySelector("img")?.getAttribute("src")).toBe(
      "tessary://app/thumbnails/0123456789abcdef0123456789abcdef.jpg",
    );
    expect(thumbOf("Kept").querySelector("img")?.getAttribute("loading")).toBe("lazy");
    expect(thumbOf("Inline").querySelector("img")).toBeTruthy();
    // A kept picture whose file has gone shows the placeholder, not a broken image.
    fireEvent.error(thumbOf("Kept").querySelector("img")!);
    expect(thumbOf("Kept").querySelector("img")).toBeNull();
    expect(thumbOf("Kept").textContent).toBe("KE");
  });

  it("shows at most three tags and opens Figma links without opening the preview", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1", { name: "Modal", tags: ["a", "b", "c", "d"] })], { name: "Flows" })]);
    const opened = vi.fn();
    vi.stubGlobal("open", opened);
    const { store } = await renderApp();
    await userEvent.type(screen.getByRole("searchbox"), "modal");
    const card = (await screen.findByRole("button", { name: "Modal" })).closest("article")!;
    expect(within(card).getAllByRole("listitem").map((item) => item.textContent)).toEqual(["a", "b", "c"]);
    expect(within(card).getByText("File A / Flows")).toBeTruthy();

    await userEvent.click(within(card).getByRole("button", { name: "Open in Figma" }));
    expect(opened).toHaveBeenCalledWith("https://www.figma.com/file/key?node-id=1-1", "_blank", "noopener,noreferrer");
    expect(store.getState().previewFrame).toBeNull();
  });

  it("labels the units that are not frames by their kind", async () => {
    await save("A", [
      indexedPage("0:1", [
        indexedFrame("1:1", { name: "Modal screen" }),
        indexedFrame("1:2", { name: "Modal button", type: "COMPONENT" }),
        indexedFrame("1:3", { name: "Modal note", type: "STICKY" }),
      ]),
    ]);
    await renderApp();
    await userEvent.type(screen.getByRole("searchbox"), "modal");
    const labelOf = async (name: string) =>
      (await screen.findByRole("button", { name })).closest("article")!.querySelector(".unit-label")?.textContent ?? null;
    expect([await labelOf("Modal screen"), await labelOf("Modal button"), await labelOf("Modal note")]).toEqual([
      null,
      "Component",
      "Sticky note",
    ]);
  });

  it("shows a tag the frame carries twice twice, without React's complaint about the list", async () => {
    const complaints = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      await save("A", [indexedPage("0:1", [indexedFrame("1:1", { name: "Modal", tags: ["mobile", "mobile", "ios"] })], { name: "Flows" })]);
      await renderApp();
      await userEvent.type(screen.getByRole("searchbox"), "modal");
      const card = (await screen.findByRole("button", { name: "Modal" })).closest("article")!;
      expect(within(card).getAllByRole("listitem").map((item) => item.textContent)).toEqual(["mobile", "mobile", "ios"]);
      expect(complaints).not.toHaveBeenCalled();
    } finally {
      complaints.mockRestore();
    }
  });
});

describe("the frame preview", () => {
  it("opens from a card, shows the gradient and initials, and closes from its backdrop only", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1", { name: "pricing" })], { name: "Plans" })]);
    const { store } = await renderApp();
    await userEvent.type(screen.getByRole("searchbox"), "pricing");
    await userEvent.click((await screen.findByRole("button", { name: "pricing" })).closest("article")!.querySelector(".frame-thumb")!);

    const dialog = screen.getByRole("dialog", { name: "pricing" });
    expect(within(dialog).getByText("File A / Plans")).toBeTruthy();
    const stage = dialog.querySelector(".frame-thumb--stage") as HTMLElement;
    expect(stage.textContent).toBe("PR");
    expect(stage.style.background).toContain("linear-gradient");

    await userEvent.click(stage);
    expect(store.getState().previewFrame).not.toBeNull();
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => store.getState().openFramePreview(store.getState().results.rows[0]));
    await userEvent.click(screen.getByRole("button", { name: "Close preview" }));
    expect(store.getState().previewFrame).toBeNull();
  });
});

describe("the sync indicator", () => {
  const quiet = { changedFileIds: [], lastCheckedAt: null, retryAt: null, checking: false, syncing: null, thumbnailsRemaining: 0 };
  const NOW = Date.parse("2026-03-01T14:00:00");
  it.each([
    ["a file changed", "synced", { changedFileIds: ["f1"] }, true, "1 file changed in Figma", false],
    ["two changed", "synced", { changedFileIds: ["f1", "f2"] }, true, "2 files changed in Figma", false],
    ["changed files syncing", "synced", { changedFileIds: ["f1"], syncing: { done: 1, total: 3, fileName: "A" } }, true, "Syncing changed files 2/3", true],
    ["thumbnails arriving", "synced", { thumbnailsRemaining: 12 }, true, "Saving thumbnails, 12 left", true],
    ["a failed check", "synced", { retryAt: Date.parse("2026-03-01T14:05:00") }, true, "Could not reach Figma — will try again at 14:05", false],
    ["offline", "synced", { retryAt: Date.parse("2026-03-01T14:15:00") }, false, "Offline — will check Figma again at 14:15", false],
    ["offline after a good check", "synced", { lastCheckedAt: NOW - 60_000, nextCheckAt: Date.parse("2026-03-01T14:14:00") }, false, "Offline — will check Figma again at 14:14", false],
    ["a check 3 minutes ago", "synced", { lastCheckedAt: NOW - 3 * 60_000 }, true, "Checked 3 min ago", false],
    ["a sync of changed files that failed", "synced", { changedFileIds: ["f1", "f2"], syncFailure: "A / Page 1: 404" }, true, "Could not sync 2 changed files", false],
    ["a failed save over a changed file", "error", { changedFileIds: ["f1"] }, true, "Last sync failed", false],
    ["indexing over everything", "indexing", { changedFileIds: ["f1"], thumbnailsRemaining: 3 }, true, "Indexing", true],
    ["nothing checked yet", "synced", {}, true, "Synced 2h ago", false],
  ] as const)("says what matters most: %s", (_case, syncStatus, watch, online, text, busy) => {
    const lastSynced = new Date(NOW - 2 * 3600_000).toISOString();
    expect(syncPillText(syncStatus, lastSynced, { ...quiet, ...watch }, online, NOW)).toEqual({ text, busy });
  });

  it.each([
    ["checking", "Checking Figma for changes"],
    ["indexing", "Indexing"],
    ["synced", "Synced just now"],
  ] as const)("reads %s", async (syncStatus, text) => {
    const { store } = await renderApp();
    act(() => store.setState({ syncStatus, lastSyncedAt: new Date().toISOString() }));
    await waitFor(() => expect(document.querySelector(".sync-indicator")?.textContent).toBe(text));
    expect(Boolean(document.querySelector(".sync-indicator .spin"))).toBe(syncStatus !== "synced");
  });

  it("moves on with the clock and follows the browser going offline and back", async () => {
    vi.useFakeTimers({ ...FAKE_TIMERS, shouldAdvanceTime: true });
    try {
      const { store } = await renderApp();
      const pill = () => document.querySelector(".sync-indicator")?.textContent;
      act(() => store.watch.setState({ lastCheckedAt: Date.now(), nextCheckAt: Date.now() + 15 * 60_000 }));
      await waitFor(() => expect(pill()).toBe("Checked just now"));
      // The pill reads the clock again every half minute.
      await act(() => vi.advanceTimersByTimeAsync(3.5 * 60_000));
      expect(pill()).toBe("Checked 3 min ago");

      const onLine = vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
      act(() => void window.dispatchEvent(new Event("offline")));
      expect(pill()).toMatch(/^Offline — will check Figma again at \d\d:\d\d$/);
      onLine.mockReturnValue(true);
      act(() => void window.dispatchEvent(new Event("online")));
      expect(pill()).toBe("Checked 3 min ago");
      onLine.mockRestore();
    } finally {
      vi.useRealTimers();
    }
  });

  it("marks changed files on Home and in Files, and syncs them from the pill", async () => {
    await save("A", [indexedPage("0:1", [indexedFrame("1:1")])]);
    const { store } = await renderApp();
    const fileId = store.getState().files[0].id;
    const sync = vi.fn(async () => undefined);
    act(() => store.watch.setState({ changedFileIds: [fileId], syncChangedFiles: sync }));
    expect(await screen.findByText("Changed in Figma")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Sync changed files" }));
    expect(sync).toHaveBeenCalledTimes(1);
    act(() => store.getState().setActiveView("files"));
    expect(await screen.findByText("Changed in Figma")).toBeTruthy();
  });
});
