// Indexing and syncing one page of a file from the Files view, against the fake Figma through
// the login service, and the deletes that wait for a page sync.
import { fileOf, page, sized } from "@tessary/extraction/test-support/figma-trees";
import { answerFromFile, type FigmaAnswer, type FigmaRead } from "../../test-support/fake-figma";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { auth, billing, plans, shopFigma, shopFile, signIn, signUp } from "../../test-support/shop-file";

import { PAGE_SYNC_WAITS_MESSAGE } from "../../store/page-sync-slice";
import { createFilesViewStore } from "./files-view-store";
import { createTestStore, serveFigmaSession, settle, useTestLibrary } from "../../test-support/store-kit";

useMemoryStorage();
const testLibrary = useTestLibrary();
afterEach(() => vi.useRealTimers());

/** The fake Figma serving the Shop file, answering only once the returned function is called. */
function serveHeldFigmaFile(): () => void {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  const answer = answerFromFile(shopFigma);
  serveFigmaSession(async (read) => {
    await gate;
    return answer(read);
  });
  return () => release();
}

describe("page sync in the Files view", () => {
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

  it("syncs a file's pages from one read of the file", async () => {
    const figma = serveFigmaSession(answerFromFile(shopFigma));
    const { app } = await libraryWithUnindexedBilling();
    const [file] = app.getState().files;
    const reads = () => figma.paths().filter((path) => path.startsWith("/api/figma/file")).length;
    await app.getState().syncPages(file, app.getState().pages, () => undefined);
    expect(reads()).toBe(1);
    expect(app.getState().pages.map((p) => [p.name, p.indexedFrameCount])).toEqual([["Auth", 2], ["Billing", 1]]);
  });

  it("indexes a page that has no frames yet and leaves the other pages as they were", async () => {
    serveFigmaSession(answerFromFile(shopFigma));
    const { app, view } = await libraryWithUnindexedBilling();
    const [file] = app.getState().files;
    const billingPage = app.getState().pages.find((candidate) => candidate.name === "Billing")!;
    const statuses: string[] = [];
    view.subscribe((state) => statuses.push(state.status));

    await view.getState().syncPage(file, billingPage);

    expect(statuses.filter(Boolean)[0]).toBe("Indexing Billing...");
    expect(view.getState()).toMatchObject({ status: "Indexed 1 frame from Billing.", runningPageId: null });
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
    const answer = answerFromFile(shopFigma);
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
