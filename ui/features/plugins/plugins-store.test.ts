import { createPluginsStore, PAIRING_POLL_MS, type PairedPlugin, type PendingPairing } from "./plugins-store";

/** The app's plugin commands over a pairing that may wait and a list of paired plugins. */
function fakeApp() {
  const calls: [string, Record<string, unknown>][] = [];
  const app = {
    pending: null as PendingPairing | null,
    paired: [] as PairedPlugin[],
    calls,
    async invoke<T>(command: string, args: Record<string, unknown>): Promise<T> {
      calls.push([command, args]);
      switch (command) {
        case "bridge_pairing_request":
          return app.pending as T;
        case "bridge_answer_pairing":
          if (args.allow) app.paired.push({ id: "p1", name: app.pending!.name, pairedAt: "2027-01-04T10:00:00.000Z" });
          app.pending = null;
          return true as T;
        case "bridge_paired_plugins":
          return app.paired as T;
        case "bridge_forget_plugin":
          app.paired = app.paired.filter((plugin) => plugin.id !== args.id);
          return true as T;
        default:
          throw new Error(`command ${command} not found`);
      }
    },
  };
  return app;
}

describe("the plugins store", () => {
  it("shows a waiting pairing once polled, and sends the designer's answer for that request", async () => {
    const app = fakeApp();
    const store = createPluginsStore({ invoke: app.invoke });
    await store.getState().poll();
    expect(store.getState().pending).toBeNull();
    app.pending = { id: "r1", name: "Tessary plugin in Figma", code: "123456" };
    await store.getState().poll();
    expect(store.getState().pending).toEqual(app.pending);
    await store.getState().answer(true);
    expect(store.getState().pending).toBeNull();
    expect(app.calls).toContainEqual(["bridge_answer_pairing", { id: "r1", allow: true }]);
    expect(store.getState().paired.map((plugin) => plugin.name)).toEqual(["Tessary plugin in Figma"]);
  });

  it("denies, forgets and says what it could not do", async () => {
    const app = fakeApp();
    app.pending = { id: "r2", name: "Someone", code: "000001" };
    const store = createPluginsStore({ invoke: app.invoke });
    await store.getState().poll();
    await store.getState().answer(false);
    expect(app.calls).toContainEqual(["bridge_answer_pairing", { id: "r2", allow: false }]);
    expect(store.getState().paired).toEqual([]);

    app.paired = [{ id: "p9", name: "Old plugin", pairedAt: "2026-12-01T00:00:00.000Z" }];
    await store.getState().loadPaired();
    await store.getState().forget("p9");
    expect(store.getState().paired).toEqual([]);

    const failing = createPluginsStore({ invoke: () => Promise.reject(new Error("The bridge is not running")) });
    await failing.getState().forget("p9");
    expect(failing.getState().failure).toBe("The bridge is not running");
  });

  it("polls every second while started", async () => {
    vi.useFakeTimers();
    try {
      const app = fakeApp();
      const store = createPluginsStore({ invoke: app.invoke });
      store.getState().start();
      app.pending = { id: "r3", name: "P", code: "222222" };
      await vi.advanceTimersByTimeAsync(PAIRING_POLL_MS);
      expect(store.getState().pending?.id).toBe("r3");
      store.getState().stop();
      const before = app.calls.length;
      await vi.advanceTimersByTimeAsync(5 * PAIRING_POLL_MS);
      expect(app.calls.length).toBe(before);
    } finally {
      vi.useRealTimers();
    }
  });
});
