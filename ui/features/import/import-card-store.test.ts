// The import card against the fake Figma through the login service: identifying a file,
// choosing its pages, indexing them, and the time-outs and refusals on the way.
import { AppError } from "../../native/app-error";
import { answerFromFile, renderLink } from "../../test-support/fake-figma";
import { indexedFile, indexedFrame, indexedPage } from "../../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../../test-support/memory-storage";
import { SHOP_LINK, auth, billing, shopFigma, signIn } from "../../test-support/shop-file";
import { ACCESS_TOKEN_KEY } from "../../figma/credentials";
import { RATE_LIMIT_PREFIX } from "../../figma/rate-limit";
import { IDENTIFY_TIMEOUT_MESSAGE, createImportCardStore } from "./import-card-store";
import { FAKE_TIMERS, createTestStore, serveFigmaSession, serveLoginService, settle, storeSignedIn, useTestLibrary } from "../../test-support/store-kit";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
afterEach(() => vi.useRealTimers());

/** The login service connected as "tessary-1", serving the Shop file. */
const serveShop = () => serveFigmaSession(answerFromFile(shopFigma));

function importCard() {
  const app = createTestStore();
  const card = createImportCardStore(app);
  return { app, card };
}

describe("the import card", () => {
  it("identifies a file and chooses all its pages", async () => {
    serveShop();
    const { card } = importCard();
    card.getState().editInput(SHOP_LINK);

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
    const figma = serveShop();
    const { app, card } = importCard();
    await app.getState().initialize();
    card.getState().editInput(SHOP_LINK);
    await card.getState().runPrimary();
    card.getState().togglePage(billing.id);
    const steps: string[] = [];
    card.subscribe((state, before) => state.lastStep !== before.lastStep && state.lastStep && steps.push(state.lastStep));

    await card.getState().runPrimary();

    expect(steps).toEqual([
      "Reading selected pages...",
      "Preparing 1 selected page.",
      "Found 2 frames across 2 pages. Rendering thumbnails...",
      "Rendering thumbnails 3/3 at 1x...",
      "Rendered thumbnails 3/3.",
      "Saving frames locally...",
      "Imported 2 frames from Shop. Ready to index another file.",
    ]);
    expect(card.getState()).toMatchObject({ input: "", outline: null, summary: "", phase: "success", busy: false });
    expect(app.getState().files.map((file) => [file.name, file.totalFrames])).toEqual([["Shop", 2]]);
    expect(app.getState().activeView).toBe("home");
    // The card offers the saved file: "Open Shop".
    expect(card.getState().imported).toEqual({ fileId: app.getState().files[0].id, name: "Shop" });
    expect(app.getState().results.rows.find((result) => result.name === "Sign in")?.thumbPath).toBe(renderLink(signIn.id));
    // The file was read from Figma once: identifying cached it.
    expect(figma.paths().filter((path) => path.startsWith("/api/figma/file"))).toHaveLength(1);
  });

  it("points to Files instead of importing a file that is already indexed", async () => {
    const figma = serveShop();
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
    serveShop();
    const { card } = importCard();
    card.getState().editInput(SHOP_LINK);
    await card.getState().runPrimary();
    card.getState().editInput("https://www.figma.com/design/OTHER/x");
    expect(card.getState()).toMatchObject({ outline: null, summary: "", status: "", phase: "idle", elapsed: 0 });
    expect(card.getState().chosenPages.size).toBe(0);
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
    const whole = answerFromFile(shopFigma);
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
