import { FAKE_TIMERS } from "../../test-support/store-kit";
import {
  RELATED_PAUSE_MS,
  TURN_ON_FIRST,
  createMeaningStore,
  downloadSizeText,
  understandingText,
  type MeaningStatus,
} from "./meaning-store";

const READY: MeaningStatus = {
  state: "ready",
  understood: 3,
  frames: 3,
  downloaded: 0,
  downloadTotal: 0,
  downloadBytes: 812_700_000,
  engineLoaded: true,
  message: "",
};

const row = (id: string, similarity = 0.2) => ({ id, name: `Frame ${id}`, similarity, tags: [], figmaUrl: "" });

/** The app's meaning commands over a status and answers that can be held back. */
function fakeApp(status: MeaningStatus = READY) {
  const calls: [string, Record<string, unknown>][] = [];
  const held: (() => void)[] = [];
  const app = {
    status,
    calls,
    hold: false,
    fail: null as string | null,
    release: () => held.splice(0).forEach((go) => go()),
    async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
      calls.push([command, args]);
      if (command === "meaning_status") return app.status as T;
      if (command === "meaning_turn_on" || command === "meaning_turn_off") {
        app.status = { ...app.status, state: command === "meaning_turn_on" ? "loading" : "off" };
        return true as T;
      }
      if (app.hold) await new Promise<void>((go) => held.push(go));
      if (app.fail) throw new Error(app.fail);
      const about = String(args.query ?? args.frameId ?? "picture");
      return { rows: [row(`${about}-1`, 0.3), row(`${about}-2`)] } as T;
    },
  };
  return app;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe("the meaning store", () => {
  beforeEach(() => vi.useFakeTimers(FAKE_TIMERS));
  afterEach(() => vi.useRealTimers());

  it("asks for a query's related frames once typing pauses, and keeps only the newest", async () => {
    const app = fakeApp();
    const store = createMeaningStore({ invoke: app.invoke, workspaceId: () => "w" });
    await store.getState().refreshStatus();
    store.getState().relate("log");
    store.getState().relate("login screen");
    expect(store.getState().related).toMatchObject({ query: "login screen", pending: true });
    await vi.advanceTimersByTimeAsync(RELATED_PAUSE_MS);
    expect(app.calls.filter(([command]) => command === "meaning_related")).toEqual([
      ["meaning_related", { workspaceId: "w", query: "login screen" }],
    ]);
    const related = store.getState().related!;
    expect(related.pending).toBe(false);
    expect(related.rows.map((found) => [found.id, found.score, found.matchedFields])).toEqual([
      ["login screen-1", 0.3, []],
      ["login screen-2", 0.2, []],
    ]);
  });

  it.each([
    ["an empty query", READY, "  "],
    ["search by meaning off", { ...READY, state: "off" as const }, "login"],
    ["the model still loading", { ...READY, state: "loading" as const }, "login"],
  ])("asks nothing for %s", async (_case, status, query) => {
    const app = fakeApp(status);
    const store = createMeaningStore({ invoke: app.invoke });
    await store.getState().refreshStatus();
    store.getState().relate(query);
    await vi.advanceTimersByTimeAsync(RELATED_PAUSE_MS * 2);
    expect(store.getState().related).toBeNull();
    expect(app.calls.map(([command]) => command)).toEqual(["meaning_status"]);
  });

  it("drops a late answer for a query typed over, and says why one failed", async () => {
    const app = fakeApp();
    const store = createMeaningStore({ invoke: app.invoke });
    await store.getState().refreshStatus();
    app.hold = true;
    store.getState().relate("chart");
    await vi.advanceTimersByTimeAsync(RELATED_PAUSE_MS);
    store.getState().relate("chart dashboard");
    app.release();
    await settle();
    expect(store.getState().related).toMatchObject({ query: "chart dashboard", pending: true, rows: [] });
    app.hold = false;
    app.fail = "Search by meaning is not ready yet";
    await vi.advanceTimersByTimeAsync(RELATED_PAUSE_MS);
    expect(store.getState().related).toMatchObject({ pending: false, rows: [], failure: "Search by meaning is not ready yet" });
  });

  it("opens frames like a frame or a picture, and a later question wins", async () => {
    const app = fakeApp();
    let shown = 0;
    const store = createMeaningStore({ invoke: app.invoke, showResults: () => (shown += 1), workspaceId: () => "w" });
    await store.getState().refreshStatus();
    app.hold = true;
    const first = store.getState().findSimilar({ id: "f1", name: "Checkout" } as never);
    expect(store.getState().like).toMatchObject({ title: "Frames like Checkout", pending: true });
    const second = store.getState().searchByPicture("iVBORw0K", "the pasted picture");
    app.release();
    await settle();
    app.release();
    await Promise.all([first, second]);
    expect(shown).toBe(2);
    expect(store.getState().like).toMatchObject({ title: "Frames like the pasted picture", pending: false });
    expect(store.getState().like!.rows.map((found) => found.id)).toEqual(["picture-1", "picture-2"]);
    expect(app.calls).toContainEqual(["meaning_similar", { workspaceId: "w", frameId: "f1", limit: 60 }]);
    expect(app.calls).toContainEqual(["meaning_picture", { workspaceId: "w", picture: "iVBORw0K", limit: 60 }]);
    store.getState().closeLike();
    expect(store.getState().like).toBeNull();
  });

  it("asks to turn it on before a picture search, and outside the app offers nothing", async () => {
    const off = createMeaningStore({ invoke: fakeApp({ ...READY, state: "off" }).invoke });
    await off.getState().refreshStatus();
    await off.getState().searchByPicture("x", "the pasted picture");
    expect(off.getState().like).toMatchObject({ failure: TURN_ON_FIRST, pending: false });

    const browser = createMeaningStore({});
    expect(browser.getState().available).toBe(false);
    browser.getState().start();
    expect(browser.getState().timer).toBeNull();
  });

  it("turns on and polls quickly while it works, slowly once it rests", async () => {
    const app = fakeApp({ ...READY, state: "off" });
    const store = createMeaningStore({ invoke: app.invoke });
    store.getState().start();
    await settle();
    await store.getState().turnOn();
    expect(store.getState().status.state).toBe("loading");
    const polls = () => app.calls.filter(([command]) => command === "meaning_status").length;
    const before = polls();
    await vi.advanceTimersByTimeAsync(3_000);
    expect(polls() - before).toBe(3); // at once, then every 1.5 s
    app.status = READY;
    await vi.advanceTimersByTimeAsync(1_500);
    const resting = polls();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(polls()).toBe(resting);
    store.getState().stop();
  });
});

describe("what search by meaning says", () => {
  it.each([
    [{ ...READY, state: "understanding" as const, understood: 1204, frames: 5000 }, "Understanding 1,204 of 5,000 frames"],
    [{ ...READY, state: "downloading" as const, downloaded: 406, downloadTotal: 812 }, "Downloading the meaning model, 50%"],
    [{ ...READY, state: "loading" as const }, "Loading the meaning model"],
    [READY, null],
    [{ ...READY, state: "understanding" as const }, null],
    [{ ...READY, state: "off" as const }, null],
  ])("%o says %s", (status, text) => {
    expect(understandingText(status)).toBe(text);
  });

  it.each([
    [812_700_000, "813 MB"],
    [1_660_000_000, "1.7 GB"],
  ])("%d bytes are %s", (bytes, text) => expect(downloadSizeText(bytes)).toBe(text));
});
