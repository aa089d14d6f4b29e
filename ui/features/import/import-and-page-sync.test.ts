import { AppError } from "../../native/app-error";
// Importing a file and syncing its pages through the composed store against the fake Figma
// reads: the two share every fixture and most of their paths, so they live in one file.
import { answerFromFile, renderLink, type FigmaAnswer, type FigmaRead } from "../../test-support/fake-figma";
import { fileOf, frame, page, sized } from "@tessary/extraction/test-support/figma-trees";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { ACCESS_TOKEN_KEY, clearLoginState, storeLoginState } from "../../figma/credentials";
import { RATE_LIMIT_PREFIX } from "../../figma/rate-limit";
import type { LibraryPage } from "../../model/library-records";
import { PAGE_SYNC_WAITS_MESSAGE } from "../../store/page-sync-slice";
import { createFilesViewStore } from "../files/files-view-store";
import { IDENTIFY_TIMEOUT_MESSAGE, createImportCardStore } from "./import-card-store";
import { libraryOutline, pageCountText } from "../../indexing/page-sync";
import { FAKE_TIMERS, createTestStore, serveLoginService, settle, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
beforeEach(() => clearLoginState());
afterEach(() => vi.useRealTimers());

const signIn = sized("Sign in", 375, 812);
const signUp = frame("Sign up");
const plans = sized("Plans", 1440, 900);
const auth = page("Auth", [signIn, signUp]);
const billing = page("Billing", [plans]);
const figmaFile = { ...fileOf(auth, billing), name: "Shop" };
const LINK = "https://www.figma.com/design/SHOP/Shop?node-id=1-1";

/** The login service connected as "tessary-1", proxying Figma reads to `answer`. */
function serveFigmaSession(answer: FigmaAnswer = answerFromFile(figmaFile)) {
  storeLoginState("tessary-1");
  return serveLoginService({
    session: () => ({ connected: true, state: "tessary-1" }),
    figma: (path, query) => {
      const read: FigmaRead = {
        route: "session",
        operation: path.replace("/api/figma/", "") as FigmaRead["operation"],
        credential: query.get("state") ?? "",
      };
      if (query.has("key")) read.key = query.get("key")!;
      if (query.has("ids")) read.ids = query.get("ids")!.split(",");
      if (query.has("depth")) read.depth = Number(query.get("depth"));
      return answer(read);
    },
  });
}

function importCard() {
  const app = createTestStore();
  const card = createImportCardStore(app);
  return { app, card };
}

describe("the import card", () => {
  it("identifies a file and chooses all its pages", async () => {
    serveFigmaSession();
    const { card } = importCard();
    card.getState().editInput(LINK);

    await card.getState().runPrimary();

    expect(card.getState()).toMatchObject({
      busy: false,
      phase: "success",
      summary: "Shop / 2 pages / 3 frames",
      status: "File identified: Shop / 2 pages / 3 frames. Choose pages to index.",
    });
    expect([...card.getState().chosenPages]).toEqual([auth.id, billing.id]);
  });

  it("indexes the chosen pages, saves them and is ready for the next file", async () => {
    const figma = serveFigmaSession();
    const { app, card } = importCard();
    await app.getState().initialize();
    card.getState().editInput(LINK);
    await card.getState().runPrimary();
    card.getState().togglePage(billing.id);
    const steps: string[] = [];
    card.subscribe((state, before) => state.lastStep !== before.lastStep && state.lastStep && steps.push(state.lastStep));

    await card.getState().runPrimary();

    expect(steps).toEqual([
      "Reading selected pages...",
      "Preparing 1 selected pages.",
      "Found 2 frames across 2 pages. Rendering thumbnails...",
      "Rendering thumbnails 3/3 at 1x...",
      "Rendered thumbnails 3/3.",
      "Saving frames locally...",
      "Imported 2 frames from Shop. Ready to index another file.",
    ]);
    expect(card.getState()).toMatchObject({ input: "", outline: null, summary: "", phase: "success", busy: false });
    expect(app.getState().files.map((file) => [file.name, file.totalFrames])).toEqual([["Shop", 2]]);
    expect(app.getState().activeView).toBe("home");
    expect(app.getState().results.rows.find((result) => result.name === "Sign in")?.thumbPath).toBe(renderLink(signIn.id));
    // The file was read from Figma once: identifying cached it.
    expect(figma.paths().filter((path) => path.startsWith("/api/figma/file"))).toHaveLength(1);
  });

  it("points to Files instead of importing a file that is already indexed", async () => {
    const figma = serveFigmaSession();
    await testLibrary().repository.saveIndexedFile(
      indexedFile("SHOP", [indexedPage("0:1", [indexedFrame("1:1")])], { file: { key: "SHOP", name: "Shop", url: "" } }),
    );
    const { app, card } = importCard();
    await app.getState().initialize();
    card.getState().editInput("SHOP");

    await card.getState().runPrimary();

    expect(card.getState()).toMatchObject({
      foundFileId: "file-workspace-test-SHOP",
      phase: "success",
      status:
        "Shop is already indexed. To add missing pages or refresh existing ones, open Files and use Index page or Sync page under this file.",
    });
    expect(figma.paths()).toEqual([]);
  });

  it("reports a time-out with the last step it reached", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    serveFigmaSession(() => new Promise(() => undefined));
    const { card } = importCard();
    card.getState().editInput("SHOP");

    const identifying = card.getState().runPrimary();
    await vi.advanceTimersByTimeAsync(59_000);
    expect(card.getState().elapsed).toBe(59);
    await vi.advanceTimersByTimeAsync(61_000);
    await identifying;

    expect(card.getState()).toMatchObject({
      phase: "error",
      busy: false,
      status: `${IDENTIFY_TIMEOUT_MESSAGE} Last step: Loading Figma file...`,
    });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("remembers a long rate limit and refuses the same file by the same route until it ends", async () => {
    const figma = serveFigmaSession(() => {
      throw new AppError("Figma API 429 Too Many Requests retry-after=120 plan-tier=starter: {}", "rateLimited", 120);
    });
    const { card } = importCard();
    card.getState().editInput("SHOP");

    await card.getState().runPrimary();
    const message =
      "Figma is rate limiting file-content reads for this account/app (retry-after 120s, plan starter). This is usually tied to the Figma user's seat and plan, not the file size.";
    expect(card.getState().status).toBe(`${message} Last step: Loading Figma file...`);
    expect(storage().getItem(`${RATE_LIMIT_PREFIX}SHOP:tessary-1`)).not.toBeNull();

    const reads = figma.paths().length;
    await card.getState().runPrimary();
    expect(card.getState().phase).toBe("error");
    expect(figma.paths().filter((path) => path.startsWith("/api/figma/"))).toHaveLength(
      figma.paths().slice(0, reads).filter((path) => path.startsWith("/api/figma/")).length,
    );
  });

  it("asks to reconnect, and forgets the account, with neither a session nor a token", async () => {
    storeSignedIn(storage());
    serveLoginService({ session: () => ({ connected: false }) });
    const { app, card } = importCard();
    card.getState().editInput("SHOP");
    await card.getState().runPrimary();
    expect(card.getState().status).toBe("Connect your Figma account again before importing.");
    expect(app.getState().isFigmaConnected).toBe(false);
  });

  it("takes the token route when only a token is stored", async () => {
    storage().setItem(ACCESS_TOKEN_KEY, "figd_T");
    serveLoginService({ session: () => ({ connected: false }) });
    const { card } = importCard();
    card.getState().editInput("SHOP");
    await card.getState().runPrimary();
    // Outside the shell the command bridge is missing, which is the failure shown here.
    expect(card.getState().status).toContain("The desktop shell is not available");
  });

  it("forgets the identified file when the input changes, unless a step is running", async () => {
    serveFigmaSession();
    const { card } = importCard();
    card.getState().editInput(LINK);
    await card.getState().runPrimary();
    card.getState().editInput("https://www.figma.com/design/OTHER/x");
    expect(card.getState()).toMatchObject({ outline: null, summary: "", status: "", phase: "idle", elapsed: 0 });
    expect(card.getState().chosenPages.size).toBe(0);
  });
});

/** The fake Figma serving the Shop file, answering only once the returned function is called. */
function serveHeldFigmaFile(): () => void {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const answer = answerFromFile(figmaFile);
  serveFigmaSession(async (read) => {
    await gate;
    return answer(read);
  });
  return () => release();
}

/** The Shop file as indexed before: its Auth and Billing pages. */
function shopFile() {
  return indexedFile(
    "SHOP",
    [
      indexedPage(auth.id, [indexedFrame(signIn.id, { name: "Sign in" }), indexedFrame(signUp.id, { name: "Sign up" })], { name: "Auth" }),
      indexedPage(billing.id, [indexedFrame(plans.id, { name: "Plans" })], { name: "Billing", sortOrder: 1 }),
    ],
    { file: { key: "SHOP", name: "Shop", url: "" } },
  );
}

describe("page sync in the Files view", () => {
  const libraryPage = (overrides: Partial<LibraryPage>): LibraryPage => ({
    id: "p",
    fileId: "f",
    figmaPageId: "0:1",
    name: "Page",
    sortOrder: 0,
    frameCount: 0,
    indexedFrameCount: 0,
    fileName: "File",
    updatedAt: "",
    ...overrides,
  });

  it.each([
    ["all frames indexed", { frameCount: 12, indexedFrameCount: 12 }, "12 frames"],
    ["some frames indexed", { frameCount: 12, indexedFrameCount: 10 }, "12 frames / 10 indexed"],
    ["frames known but none indexed", { frameCount: 12, indexedFrameCount: 0 }, "12 frames available"],
    ["nothing known", { frameCount: 0, indexedFrameCount: 0 }, "Not indexed yet"],
  ])("counts a page with %s", (_case, counts, text) => {
    expect(pageCountText(libraryPage(counts))).toBe(text);
  });

  it("builds the outline from the library's pages of the file, in page order", () => {
    const file = { id: "f", figmaFileKey: "K" } as never;
    const outline = libraryOutline(file, [
      libraryPage({ id: "b", figmaPageId: "0:2", name: "B", sortOrder: 2, frameCount: 3 }),
      libraryPage({ id: "x", fileId: "other" }),
      libraryPage({ id: "a", figmaPageId: "0:1", name: "A", sortOrder: 1 }),
    ], 1700000000000);
    expect(outline).toEqual({
      source: "figma-plugin",
      syncId: "local-outline-K-1700000000000",
      file: { key: "K", name: undefined, url: "https://www.figma.com/file/K" },
      pages: [
        { id: "0:1", name: "A", sortOrder: 1, frameCount: 0, frames: [] },
        { id: "0:2", name: "B", sortOrder: 2, frameCount: 3, frames: [] },
      ],
    });
  });

  async function libraryWithUnindexedBilling() {
    const { repository } = testLibrary();
    await repository.saveIndexedFile(
      indexedFile(
        "SHOP",
        [
          indexedPage(auth.id, [indexedFrame(signIn.id, { name: "Sign in" }), indexedFrame(signUp.id, { name: "Sign up" })], { name: "Auth" }),
          indexedPage(billing.id, [], { name: "Billing", sortOrder: 1, frameCount: 1 }),
        ],
        { partial: true, file: { key: "SHOP", name: "Shop", url: "" } },
      ),
    );
    const app = createTestStore();
    await app.getState().initialize();
    return { app, view: createFilesViewStore(app) };
  }

  it("indexes a page that has no frames yet and leaves the other pages as they were", async () => {
    serveFigmaSession();
    const { app, view } = await libraryWithUnindexedBilling();
    const [file] = app.getState().files;
    const billingPage = app.getState().pages.find((candidate) => candidate.name === "Billing")!;
    const statuses: string[] = [];
    view.subscribe((state) => statuses.push(state.status));

    await view.getState().syncPage(file, billingPage);

    expect(statuses.filter(Boolean)[0]).toBe("Indexing Billing...");
    expect(view.getState()).toMatchObject({ status: "Indexed 1 frames from Billing.", runningPageId: null });
    expect(app.getState().pages.map((p) => [p.name, p.indexedFrameCount])).toEqual([["Auth", 2], ["Billing", 1]]);
    expect(app.getState().results.rows.map((result) => result.name).sort()).toEqual(["Plans", "Sign in", "Sign up"]);
    expect(app.getState().activeView).toBe("home");
    expect(app.getState().selectedFileId).toBeNull();
  });

  it("syncs the page asked for when an earlier page of the file has the same name", async () => {
    const first = page("Screens", [sized("A1", 375, 812)]);
    const second = page("Screens", [sized("B1", 375, 812), sized("B2", 375, 812), sized("B3", 375, 812)]);
    serveFigmaSession(answerFromFile({ ...fileOf(first, second), name: "Shop" }));
    await testLibrary().repository.saveIndexedFile(
      indexedFile(
        "SHOP",
        [
          indexedPage(first.id, [indexedFrame(first.children![0].id, { name: "A1" })], { name: "Screens" }),
          indexedPage(second.id, [indexedFrame(second.children![0].id, { name: "B1" })], { name: "Screens", sortOrder: 1 }),
        ],
        { file: { key: "SHOP", name: "Shop", url: "" } },
      ),
    );
    const app = createTestStore();
    await app.getState().initialize();
    const view = createFilesViewStore(app);
    const asked = app.getState().pages.find((candidate) => candidate.figmaPageId === second.id)!;

    await view.getState().syncPage(app.getState().files[0], asked);

    expect(view.getState().status).toBe("Synced 3 frames from Screens.");
    expect(app.getState().pages.map((p) => [p.figmaPageId, p.indexedFrameCount])).toEqual([
      [first.id, 1],
      [second.id, 3],
    ]);
  });

  it.each([
    ["read whole", answerFromFile({ ...fileOf(auth), name: "Shop" })],
    [
      "read page by page",
      (read: FigmaRead) => {
        if (read.operation === "file" && read.depth === undefined) throw new Error("Figma API 400 Bad Request: Request too large");
        return answerFromFile({ ...fileOf(auth), name: "Shop" })(read);
      },
    ],
  ])("says a page Figma no longer has cannot be found, and keeps its frames (file %s)", async (_case, answer) => {
    serveFigmaSession(answer as FigmaAnswer);
    const { app, view } = await libraryWithUnindexedBilling();
    const billingPage = app.getState().pages.find((candidate) => candidate.name === "Billing")!;
    await testLibrary().repository.saveIndexedFile(
      indexedFile("SHOP", [indexedPage(billing.id, [indexedFrame(plans.id, { name: "Plans" })], { name: "Billing", sortOrder: 1 })], {
        partial: true,
        file: { key: "SHOP", name: "Shop", url: "" },
      }),
    );
    await app.getState().initialize();

    await view.getState().syncPage(app.getState().files[0], billingPage);

    expect(view.getState()).toMatchObject({ status: 'Could not find page "Billing" in Figma.', runningPageId: null });
    expect(app.getState().results.rows.map((result) => result.name).sort()).toEqual(["Plans", "Sign in", "Sign up"]);
  });

  it.each([
    ["Sync page", [indexedFrame("9:9", { name: "Old" })], "Synced 0 frames from Drafts."],
    ["Index page", [], "Indexed 0 frames from Drafts."],
  ])("%s of a page Figma still has, with no frames, is not reported missing", async (_case, frames, expected) => {
    const drafts = page("Drafts", []);
    serveFigmaSession(answerFromFile({ ...fileOf(auth, drafts), name: "Shop" }));
    await testLibrary().repository.saveIndexedFile(
      indexedFile(
        "SHOP",
        [
          indexedPage(auth.id, [indexedFrame(signIn.id, { name: "Sign in" })], { name: "Auth" }),
          indexedPage(drafts.id, frames, { name: "Drafts", sortOrder: 1 }),
        ],
        { partial: true, file: { key: "SHOP", name: "Shop", url: "" } },
      ),
    );
    const app = createTestStore();
    await app.getState().initialize();
    const view = createFilesViewStore(app);
    const draftsPage = app.getState().pages.find((candidate) => candidate.name === "Drafts")!;

    await view.getState().syncPage(app.getState().files[0], draftsPage);

    expect(view.getState()).toMatchObject({ status: expected, runningPageId: null });
  });

  it("shows the failure and saves nothing when Figma refuses", async () => {
    serveFigmaSession(() => {
      throw new Error("Figma API 500 Internal Server Error: {}");
    });
    const { app, view } = await libraryWithUnindexedBilling();
    const authPage = app.getState().pages.find((candidate) => candidate.name === "Auth")!;

    await view.getState().syncPage(app.getState().files[0], authPage);

    expect(view.getState()).toMatchObject({ status: "Figma API 500 Internal Server Error: {}", runningPageId: null });
    expect(app.getState().results.total).toBe(2);
  });

  it("runs one page sync at a time", async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const answer = answerFromFile(figmaFile);
    const figma = serveFigmaSession(async (read) => {
      await gate;
      return answer(read);
    });
    const { app, view } = await libraryWithUnindexedBilling();
    const [authPage, billingPage] = app.getState().pages;

    const first = view.getState().syncPage(app.getState().files[0], authPage);
    await settle();
    expect(view.getState().runningPageId).toBe(authPage.id);
    await view.getState().syncPage(app.getState().files[0], billingPage);
    release();
    await first;

    expect(view.getState().status).toBe("Synced 2 frames from Auth.");
    expect(figma.paths().filter((path) => path.startsWith("/api/figma/file"))).toHaveLength(1);
  });

  it("keeps a file deleted when another page sync begins while the delete waits for the first", async () => {
    const releaseFigma = serveHeldFigmaFile();
    const { repository, useRepository } = testLibrary();
    await repository.saveIndexedFile(shopFile());
    let releaseBillingSave!: () => void;
    const billingSaveGate = new Promise<void>((resolve) => (releaseBillingSave = resolve));
    useRepository({
      ...repository,
      async saveIndexedFile(payload) {
        if (payload.pages.some((candidate) => candidate.name === "Billing")) await billingSaveGate;
        return repository.saveIndexedFile(payload);
      },
    });
    const app = createTestStore();
    await app.getState().initialize();
    const [file] = app.getState().files;
    const authPage = app.getState().pages.find((candidate) => candidate.name === "Auth")!;
    const billingPage = app.getState().pages.find((candidate) => candidate.name === "Billing")!;

    const syncingAuth = createFilesViewStore(app).getState().syncPage(file, authPage);
    await settle();
    // The Files view is shown anew; the designer deletes the file, and while that waits,
    // syncs another page of it.
    const reopened = createFilesViewStore(app);
    reopened.getState().askDeleteFile(file);
    const deleting = reopened.getState().pending!.action();
    await settle();
    const third = createFilesViewStore(app);
    const syncingBilling = third.getState().syncPage(file, billingPage);
    await settle();
    releaseFigma();
    await syncingAuth;
    await deleting;
    releaseBillingSave();
    await syncingBilling;
    await settle();

    expect(testLibrary().library.rows("SELECT id FROM figma_files")).toEqual([]);
    expect(third.getState().status).toBe(PAGE_SYNC_WAITS_MESSAGE);
  });

  it("keeps a file deleted while one of its pages syncs, when the Files view was opened again meanwhile", async () => {
    const release = serveHeldFigmaFile();
    await testLibrary().repository.saveIndexedFile(shopFile());
    const app = createTestStore();
    await app.getState().initialize();
    const [file] = app.getState().files;
    const authPage = app.getState().pages.find((candidate) => candidate.name === "Auth")!;

    const syncing = createFilesViewStore(app).getState().syncPage(file, authPage);
    await settle();
    // The designer went to Home and back: the Files view is shown anew.
    const reopened = createFilesViewStore(app);
    reopened.getState().askDeleteFile(file);
    const deleting = reopened.getState().pending!.action().then(
      () => "deleted",
      () => "refused",
    );
    await settle();
    release();
    await syncing;

    const outcome = await deleting;

    // The delete may wait for the sync, or be refused while it runs; a file the designer was
    // told is deleted never comes back.
    const fileRows = testLibrary().library.rows("SELECT id FROM figma_files");
    if (outcome === "deleted") expect(fileRows).toEqual([]);
    else expect(fileRows).toHaveLength(1);
  });

  it("asks before deleting, with the page's name, and deletes on confirm", async () => {
    const { app, view } = await libraryWithUnindexedBilling();
    const authPage = app.getState().pages.find((candidate) => candidate.name === "Auth")!;

    view.getState().askDeletePage(authPage);
    const pending = view.getState().pending!;
    expect(pending).toMatchObject({
      title: "Delete Auth?",
      message: "This removes the page and its indexed frames from this computer. It will not delete anything from Figma.",
      confirmLabel: "Delete page",
    });
    await pending.action();

    expect(app.getState().pages.map((p) => p.name)).toEqual(["Billing"]);
    expect(view.getState().status).toBe("Deleted page Auth from the local index.");
  });
});

describe("the import card after a time-out", () => {
  it("keeps the time-out message when the abandoned identify reports progress later", async () => {
    vi.useFakeTimers(FAKE_TIMERS);
    let failWholeRead!: () => void;
    serveFigmaSession((read) =>
      read.operation === "file" && read.depth === undefined
        ? new Promise((_, reject) => (failWholeRead = () => reject(new Error("Figma request timed out"))))
        : new Promise(() => undefined),
    );
    const { card } = importCard();
    card.getState().editInput("SHOP");
    const identifying = card.getState().runPrimary();
    await vi.advanceTimersByTimeAsync(120_000);
    await identifying;
    const shown = `${IDENTIFY_TIMEOUT_MESSAGE} Last step: Loading Figma file...`;
    expect(card.getState()).toMatchObject({ phase: "error", status: shown });

    // The step left running falls back to the outline and reports it.
    failWholeRead();
    await settle();

    expect(card.getState()).toMatchObject({ phase: "error", status: shown });
  });

  it("keeps the success of a retried index when the abandoned first attempt reports later", async () => {
    vi.useFakeTimers({ ...FAKE_TIMERS, shouldAdvanceTime: true });
    const whole = answerFromFile(figmaFile);
    let wholeReads = 0;
    let failFirstIndexRead!: () => void;
    serveFigmaSession((read) => {
      if (read.operation === "file" && read.depth === undefined) {
        wholeReads += 1;
        if (wholeReads === 1) throw new Error("Figma API 400 Bad Request: Request too large");
        if (wholeReads === 2) {
          return new Promise((_, reject) => (failFirstIndexRead = () => reject(new Error("Figma request timed out"))));
        }
      }
      return whole(read);
    });
    const { app, card } = importCard();
    await app.getState().initialize();
    card.getState().editInput("SHOP");
    await card.getState().runPrimary();
    expect(card.getState().summary).toBe("Shop / 2 pages");
    const first = card.getState().runPrimary();
    await vi.advanceTimersByTimeAsync(120_000);
    await first;
    expect(card.getState().phase).toBe("error");
    await card.getState().runPrimary();
    const imported = "Imported 3 frames from Shop. Ready to index another file.";
    expect(card.getState().status).toBe(imported);

    failFirstIndexRead();
    await vi.advanceTimersByTimeAsync(10);
    await settle();

    expect(card.getState()).toMatchObject({ phase: "success", status: imported });
  });
});
