import { openExternal } from "./open-external";

afterEach(() => vi.unstubAllGlobals());

const LINK = "https://www.figma.com/file/K?node-id=1-2";

function shellWindow(opener: (message: string) => Promise<unknown>) {
  const open = vi.fn();
  vi.stubGlobal("window", {
    __TESSARY_SHELL__: { version: "test" },
    webkit: { messageHandlers: { tessary_open: { postMessage: opener } } },
    open,
  });
  return open;
}

describe("openExternal", () => {
  it("opens a new window without opener or referrer outside the desktop shell", async () => {
    const open = vi.fn();
    vi.stubGlobal("window", { open });
    await openExternal(LINK);
    expect(open).toHaveBeenCalledWith(LINK, "_blank", "noopener,noreferrer");
  });

  it("hands the link to the shell's URL opener inside the shell", async () => {
    const sent: string[] = [];
    const open = shellWindow(async (message) => {
      sent.push(message);
      return "null";
    });
    await openExternal(LINK);
    expect(sent.map((message) => JSON.parse(message))).toEqual([{ url: LINK }]);
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to a new window when the shell's opener refuses", async () => {
    const open = shellWindow(async () => {
      throw new Error("only secure links open");
    });
    await openExternal(LINK);
    expect(open).toHaveBeenCalledWith(LINK, "_blank", "noopener,noreferrer");
  });
});
