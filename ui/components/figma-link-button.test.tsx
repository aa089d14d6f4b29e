// @vitest-environment jsdom
// Frame links the page did not make: only Figma's own are opened, any other is only copied.
import { screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { indexedFile, indexedFrame, indexedPage } from "../test-support/indexed-file-fixtures";
import { useMemoryStorage } from "../test-support/memory-storage";
import { storeSignedIn, useTestLibrary } from "../test-support/store-kit";
import { renderApp } from "../test-support/render-app";

const storage = useMemoryStorage();
const testLibrary = useTestLibrary();
beforeEach(() => storeSignedIn(storage()));

describe("a frame's link", () => {
  it("opens in Figma only when it is Figma's; any other is only copied", async () => {
    await testLibrary().repository.saveIndexedFile(
      indexedFile("A", [
        indexedPage("0:1", [
          indexedFrame("1:1", { name: "Real frame" }),
          indexedFrame("1:2", { name: "Planted frame", figmaUrl: "https://phish.example/login" }),
        ]),
      ]),
    );
    const opened: (string | URL | undefined)[] = [];
    vi.stubGlobal("open", (url?: string | URL) => void opened.push(url));
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void written.push(text) },
    });
    await renderApp();
    await userEvent.type(screen.getByRole("searchbox"), "frame");
    const card = (name: string) => screen.getByRole("button", { name }).closest("article") as HTMLElement;
    await screen.findByRole("button", { name: "Planted frame" });
    expect(within(card("Real frame")).getByRole("button", { name: /Open in Figma/ })).toBeTruthy();
    const planted = within(card("Planted frame"));
    expect(planted.queryByRole("button", { name: /Open in Figma/ })).toBeNull();
    await userEvent.click(planted.getByRole("button", { name: /Copy link/ }));
    expect(written).toEqual(["https://phish.example/login"]);
    expect(await planted.findByRole("button", { name: /Copied/ })).toBeTruthy();
    expect(opened).toEqual([]);
  });
});
