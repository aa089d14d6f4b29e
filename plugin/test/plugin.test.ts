// The built plugin against a fake `figma` built from the fixture files as the fake Figma
// service serves them: the payloads it posts carry the frames the REST route extracts from the
// same file, one page per request, and every way it ends says what happened.
import { createServer, type IncomingMessage, type Server } from "node:http";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Catalog, generateFile } from "../../tools/fake-figma/catalog.mjs";
import { buildIndexedFile } from "@tessary/extraction/build-payload";
import type { IndexedFilePayload } from "@tessary/extraction/indexed-file";
import { FakePlugin } from "./fake-figma-api.mjs";

interface RestNode {
  id: string;
  name: string;
  type: string;
  children?: RestNode[];
  absoluteBoundingBox?: { x: number; y: number; width: number; height: number };
}

interface RestFile {
  name: string;
  document: { children: RestNode[] };
}

interface FakeOptions {
  command: string;
  fileKey?: string;
  currentPageId?: string;
  pluginData?: Record<string, string>;
  clientStorage?: Map<string, unknown>;
  onUiMessage?: (message: { type: string; [field: string]: unknown }, fake: FakePlugin) => void;
}

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = process.env.TESSARY_FIGMA_FIXTURES ?? join(here, "..", "..", "..", "shared", "fixtures", "figma");
const catalog = new Catalog([fixtures]);
const restFile = (key: string): RestFile => catalog.lookup(key).file;

interface Bridge {
  payloads: IndexedFilePayload[];
  /** The pairings asked for: the plugin's name and code. */
  pairings: { name: string; code: string }[];
  /** The tokens the bridge knows; a pairing adds one. */
  tokens: Set<string>;
  fetch: typeof fetch;
}

interface BridgeOptions {
  /** The answer to an import of a known token (the bridge's own by default). */
  answer?: (payload: IndexedFilePayload) => Response | Promise<Response>;
  /** The designer's answer to each pairing: a token by default. */
  pairing?: (asked: { name: string; code: string }) => Response;
}

const tokenOf = (n: number) => n.toString(16).padStart(64, "0");

/** Records the plugin's posts and answers them as the bridge does: pairings, then imports with a paired token. */
function bridge({ answer, pairing }: BridgeOptions = {}): Bridge {
  const payloads: IndexedFilePayload[] = [];
  const pairings: { name: string; code: string }[] = [];
  const tokens = new Set<string>();
  return {
    payloads,
    pairings,
    tokens,
    fetch: (async (url: string, init: { method: string; headers: Record<string, string>; body: string }) => {
      expect([init.method, init.headers["Content-Type"]]).toEqual(["POST", "application/json"]);
      if (url === "http://127.0.0.1:43117/api/bridge/pair") {
        expect(init.headers.Authorization).toBeUndefined();
        const asked = JSON.parse(init.body) as { name: string; code: string };
        pairings.push(asked);
        if (pairing) return pairing(asked);
        const token = tokenOf(pairings.length);
        tokens.add(token);
        return new Response(JSON.stringify({ ok: true, token }));
      }
      expect(url).toBe("http://127.0.0.1:43117/api/bridge/import");
      const token = /^Bearer (.+)$/.exec(init.headers.Authorization ?? "")?.[1] ?? "";
      if (!tokens.has(token)) return new Response('{"ok":false,"error":"Pair the plugin with Tessary first."}', { status: 401 });
      const payload = JSON.parse(init.body) as IndexedFilePayload;
      payloads.push(payload);
      return answer ? answer(payload) : new Response('{"ok":true}');
    }) as unknown as typeof fetch,
  };
}

async function run(file: RestFile, options: FakeOptions, to: Bridge = bridge()) {
  const fake = new FakePlugin(file, options);
  const message = await fake.run(to.fetch);
  return { fake, message, payloads: to.payloads };
}

/** A frame as both routes must agree on it: everything but the picture. */
const withoutPicture = ({ thumbDataUrl: _, ...frame }: { thumbDataUrl?: string }) => frame;

describe("send-file", () => {
  it.each(["design-tokens-file", "govuk-get-started-page-node"])(
    "posts each page of %s with the frames the REST route extracts, in order",
    async (key) => {
      const file = restFile(key);
      const { message, payloads } = await run(file, { command: "send-file", fileKey: key });
      const rest = buildIndexedFile(key, file as Parameters<typeof buildIndexedFile>[1]);

      // Sent last page first, so that the library, newest first, lists them in document order.
      payloads.reverse();
      expect(payloads.map((payload) => payload.pages.length)).toEqual(rest.pages.map(() => 1));
      expect(payloads.map((payload) => [payload.source, payload.partial, payload.file.key, payload.file.name])).toEqual(
        rest.pages.map(() => ["figma-plugin", true, key, file.name]),
      );
      expect(payloads.map((payload) => payload.pages[0].frames.map(withoutPicture))).toEqual(
        rest.pages.map((page) => page.frames),
      );
      expect(payloads.map(({ pages: [page] }) => [page.id, page.name, page.sortOrder])).toEqual(
        rest.pages.map((page) => [page.id, page.name, page.sortOrder]),
      );
      expect(payloads[0].file.coverNodeId).toBe(rest.file.coverNodeId);
      const frames = rest.pages.reduce((sum, page) => sum + page.frames.length, 0);
      expect(message).toBe(`Sent ${frames} frames from ${rest.pages.length} ${rest.pages.length === 1 ? "page" : "pages"} to Tessary.`);
      for (const frame of payloads.flatMap((payload) => payload.pages[0].frames)) {
        expect(frame.thumbDataUrl).toMatch(/^data:image\/png;base64,iVBOR/);
      }
    },
  );

  it("sends a page that holds only a component set, which the library holds as a unit", async () => {
    const { message, payloads } = await run(restFile("govuk-header-node"), { command: "send-file", fileKey: "k" });
    expect(message).toBe("Sent 1 frame from 1 page to Tessary.");
    expect(payloads[0].pages[0].frames.map((frame: { type: string }) => frame.type)).toEqual(["COMPONENT_SET"]);
  });

  it("says so when the file's pages hold nothing the library keeps, and sends nothing", async () => {
    const file = restFile("govuk-header-node");
    file.document.children[0].children = [{ id: "9:9", name: "Line", type: "VECTOR" }];
    const { message, payloads } = await run(file, { command: "send-file", fileKey: "k" });
    expect([message, payloads]).toEqual(["There are no frames to send on these pages.", []]);
  });

  it("renders thumbnails at most 640 px on the long side, never enlarged", async () => {
    const file = generateFile({ pages: 1, framesPerPage: 1 }) as RestFile;
    const frame = file.document.children[0].children![0];
    frame.absoluteBoundingBox = { ...frame.absoluteBoundingBox!, width: 300, height: 2000 };
    const { fake } = await run(file, { command: "send-file", fileKey: "k" });
    expect(fake.imageExports.map((e) => e.settings)).toEqual([{ format: "PNG", constraint: { type: "HEIGHT", value: 640 } }]);

    frame.absoluteBoundingBox = { ...frame.absoluteBoundingBox!, width: 120, height: 80 };
    const small = await run(file, { command: "send-file", fileKey: "k" });
    expect(small.fake.imageExports.map((e) => e.settings)).toEqual([{ format: "PNG", constraint: { type: "WIDTH", value: 120 } }]);
  });

  it("loads pages only as it sends them, and shows which one it is on", async () => {
    const file = generateFile({ pages: 3, framesPerPage: 2, pageNames: ["Cover", "Flows", "Empty"] }) as RestFile;
    file.document.children[2].children = [];
    const progress: string[] = [];
    const { fake, message, payloads } = await run(file, {
      command: "send-file",
      fileKey: "k",
      onUiMessage: (m) => m.type === "progress" && progress.push(String(m.text)),
    });
    expect(payloads.map((payload) => payload.pages[0].name)).toEqual(["Flows"]);
    // The cover page is read for the cover only; the empty page is read and skipped.
    expect(fake.loadedPages).toEqual(["1:0", "3:0", "2:0"]);
    expect(payloads[0].file.coverNodeId).toBe("1:1");
    expect(payloads[0].file.coverThumbDataUrl).toMatch(/^data:image\/png/);
    expect(progress).toEqual(["Sending page 1 of 2…", "Sending page 2 of 2…"]);
    expect(message).toBe("Sent 2 frames from 1 page to Tessary.");
  });

  it("ends on the cover the REST route chooses when every frame is the same size: the first", async () => {
    const file = generateFile({ pages: 3, framesPerPage: 2 }) as RestFile;
    const { payloads } = await run(file, { command: "send-file", fileKey: "k" });
    const rest = buildIndexedFile("k", file as Parameters<typeof buildIndexedFile>[1]);
    expect([payloads.at(-1)!.file.coverNodeId, rest.file.coverNodeId]).toEqual(["1:1", "1:1"]);
  });

  it("stops after the page in hand when the designer stops it", async () => {
    const file = generateFile({ pages: 4, framesPerPage: 2 }) as RestFile;
    const { message, payloads } = await run(file, {
      command: "send-file",
      fileKey: "k",
      onUiMessage: (m, fake) => m.type === "progress" && m.text === "Sending page 2 of 4…" && fake.fromUi({ type: "cancel" }),
    });
    expect(payloads.map((payload) => payload.pages[0].name)).toEqual(["Page 4", "Page 3"]);
    expect(message).toBe("Stopped. Sent 4 frames from 2 pages to Tessary.");
  });
});

describe("send-page", () => {
  it("posts only the current page, with its place among the file's pages", async () => {
    const file = generateFile({ pages: 3, framesPerPage: 2 }) as RestFile;
    const { fake, message, payloads } = await run(file, { command: "send-page", fileKey: "k", currentPageId: "3:0" });
    expect(payloads.map(({ pages: [page] }) => [page.id, page.sortOrder, page.frames.length])).toEqual([["3:0", 2, 2]]);
    expect(fake.loadedPages).toEqual(["3:0"]);
    expect(message).toBe("Sent 2 frames from 1 page to Tessary.");
  });

  it("says so on a cover page, and sends nothing", async () => {
    const file = generateFile({ pages: 2, pageNames: ["Cover", "Flows"] }) as RestFile;
    const { message, payloads } = await run(file, { command: "send-page", fileKey: "k", currentPageId: "1:0" });
    expect(payloads).toEqual([]);
    expect(message).toBe("Tessary does not index cover pages. Choose another page.");
  });
});

describe("the file key", () => {
  const file = () => generateFile({ pages: 1, framesPerPage: 1 }) as RestFile;
  const LINK = "https://www.figma.com/design/AbCdEf123456/Checkout?node-id=0-1";

  it("is asked for once when Figma does not give it, checked, and kept in the document and the designer's storage", async () => {
    const answers = ["not a link at all?", LINK];
    const clientStorage = new Map<string, unknown>();
    const to = bridge();
    const { fake, message, payloads } = await run(
      file(),
      {
        command: "send-file",
        clientStorage,
        onUiMessage: (m, fake) => m.type === "ask-link" && fake.fromUi({ type: "link", text: answers.shift() }),
      },
      to,
    );
    expect(fake.uiMessages.filter((m) => m.type === "ask-link").map((m) => Boolean(m.error))).toEqual([false, true]);
    expect(payloads[0].file.key).toBe("AbCdEf123456");
    expect(payloads[0].pages[0].frames[0].figmaUrl).toBe("https://www.figma.com/file/AbCdEf123456?node-id=1%3A1");
    expect(fake.pluginData["tessary-file-key"]).toBe("AbCdEf123456");
    expect(message).toBe("Sent 1 frame from 1 page to Tessary.");

    const again = await run(file(), { command: "send-file", pluginData: fake.pluginData, clientStorage }, to);
    expect(again.fake.uiMessages.map((m) => m.type)).not.toContain("ask-link");
    expect(again.fake.uiMessages.map((m) => m.type)).not.toContain("confirm-key");
    expect(again.payloads.at(-1)!.file.key).toBe("AbCdEf123456");
  });

  // Anyone who can edit a document can plant a key in it: one the designer has not confirmed for
  // a file of this name is shown first, and sent under only once confirmed.
  it.each([
    ["accepted", true, "Planted123", 0],
    ["turned down for a pasted link", false, "AbCdEf123456", 1],
  ])("found only in the document, is shown and confirmed first: %s", async (_, accept, sentKey, linksAsked) => {
    const clientStorage = new Map<string, unknown>();
    const confirmations: unknown[] = [];
    const to = bridge();
    const { fake, payloads } = await run(
      file(),
      {
        command: "send-file",
        pluginData: { "tessary-file-key": "Planted123" },
        clientStorage,
        onUiMessage: (m, fake) => {
          if (m.type === "confirm-key") {
            confirmations.push({ key: m.key, fileName: m.fileName });
            fake.fromUi({ type: "confirm-key", accept });
          }
          if (m.type === "ask-link") fake.fromUi({ type: "link", text: LINK });
        },
      },
      to,
    );
    expect(confirmations).toEqual([{ key: "Planted123", fileName: fake.figma.root.name }]);
    expect(fake.uiMessages.filter((m) => m.type === "ask-link")).toHaveLength(linksAsked);
    expect(payloads.map((payload) => payload.file.key)).toEqual([sentKey]);

    // Confirmed once, the key is used again without asking; the same key in another file is asked again.
    const again = await run(file(), { command: "send-file", pluginData: fake.pluginData, clientStorage }, to);
    expect(again.fake.uiMessages.map((m) => m.type)).not.toContain("confirm-key");
    const renamed = { ...file(), name: "Someone else's file" };
    const elsewhere = await run(renamed, {
      command: "send-file",
      pluginData: fake.pluginData,
      clientStorage,
      onUiMessage: (m, fake) => m.type === "confirm-key" && fake.fromUi({ type: "cancel" }),
    }, to);
    expect([elsewhere.message, elsewhere.fake.uiMessages.map((m) => m.type)]).toEqual([
      "Nothing was sent to Tessary.",
      ["confirm-key"],
    ]);
  });

  it("is not asked for when Figma gives it, and cancelling the question sends nothing", async () => {
    const given = await run(file(), { command: "send-file", fileKey: "Given123" });
    expect(given.fake.uiMessages.some((m) => m.type === "ask-link")).toBe(false);
    expect(given.payloads[0].file.key).toBe("Given123");

    const cancelled = await run(file(), { command: "send-file", onUiMessage: (m, fake) => m.type === "ask-link" && fake.fromUi({ type: "cancel" }) });
    expect([cancelled.message, cancelled.payloads]).toEqual(["Nothing was sent to Tessary.", []]);
  });
});

describe("pairing with Tessary", () => {
  const file = () => generateFile({ pages: 2, framesPerPage: 1 }) as RestFile;

  it("pairs the first time, showing the code Tessary shows, and keeps the token for later runs", async () => {
    const clientStorage = new Map<string, unknown>();
    const to = bridge();
    const first = await run(file(), { command: "send-file", fileKey: "k", clientStorage }, to);
    expect(first.message).toBe("Sent 2 frames from 2 pages to Tessary.");
    expect(to.pairings).toHaveLength(1);
    expect(to.pairings[0].name).toBe("Tessary plugin in Figma");
    expect(to.pairings[0].code).toMatch(/^\d{6}$/);
    expect(first.fake.uiMessages.filter((m) => m.type === "pairing")).toEqual([{ type: "pairing", code: to.pairings[0].code }]);
    expect(clientStorage.get("tessary-bridge-token")).toBe(tokenOf(1));
    // The token lives with the designer, never in the document anyone may read.
    expect(JSON.stringify(first.fake.pluginData)).not.toContain(tokenOf(1));

    const second = await run(file(), { command: "send-file", fileKey: "k", clientStorage }, to);
    expect(second.message).toBe("Sent 2 frames from 2 pages to Tessary.");
    expect(to.pairings).toHaveLength(1);
    expect(second.fake.uiMessages.map((m) => m.type)).not.toContain("pairing");
  });

  it("pairs again when Tessary has forgotten it, and sends the page it was on", async () => {
    const clientStorage = new Map<string, unknown>([["tessary-bridge-token", tokenOf(99)]]);
    const to = bridge();
    const { message, payloads } = await run(file(), { command: "send-file", fileKey: "k", clientStorage }, to);
    expect(message).toBe("Sent 2 frames from 2 pages to Tessary.");
    expect(to.pairings).toHaveLength(1);
    expect(payloads.map((payload) => payload.pages[0].id)).toEqual(["2:0", "1:0"]);
    expect(clientStorage.get("tessary-bridge-token")).toBe(tokenOf(1));
  });

  it.each([
    ["the designer denies it", new Response('{"ok":false,"error":"Tessary did not allow this plugin."}', { status: 403 }),
     "Tessary did not allow this plugin."],
    ["another pairing is under way", new Response('{"ok":false,"error":"Another plugin is asking Tessary to pair. Try again in a moment."}', { status: 429 }),
     "Another plugin is asking Tessary to pair. Try again in a moment."],
    ["the answer holds no token", new Response('{"ok":true}'), "Tessary answered the pairing in a way this plugin does not know."],
  ])("%s: it closes saying so, sends nothing and keeps no token", async (_, answer, text) => {
    const clientStorage = new Map<string, unknown>();
    const to = bridge({ pairing: () => answer });
    const { message, payloads } = await run(file(), { command: "send-file", fileKey: "k", clientStorage }, to);
    expect([message, payloads, clientStorage.has("tessary-bridge-token")]).toEqual([text, [], false]);
  });
});

describe("when Tessary does not take it", () => {
  let server: Server | undefined;
  afterEach(() => new Promise<void>((resolve) => (server ? server.close(() => resolve()) : resolve())));

  it("nothing listens: the plugin closes saying so, before any page", async () => {
    const down = (() => Promise.reject(new TypeError("fetch failed"))) as unknown as typeof fetch;
    const fake = new FakePlugin(generateFile({ pages: 3, framesPerPage: 1 }) as RestFile, { command: "send-file", fileKey: "k" });
    expect(await fake.run(down)).toBe("Tessary is not running. Start Tessary and try again.");
  });

  it.each([
    [
      "the bridge refuses",
      () => Promise.resolve(new Response('{"ok":false,"error":"Payload too large"}', { status: 413 })),
      "Tessary did not take the file: Payload too large",
    ],
    ["the answer is not JSON", () => Promise.resolve(new Response("oops", { status: 500 })), "Tessary did not take the file: Tessary answered 500."],
  ])("%s: the plugin closes with the reason after the first page", async (_, answer, text) => {
    const file = generateFile({ pages: 3, framesPerPage: 1 }) as RestFile;
    const to = bridge({ answer: answer as () => Promise<Response> });
    const { message } = await run(file, { command: "send-file", fileKey: "k" }, to);
    expect(message).toBe(text);
    expect(to.payloads).toHaveLength(1);
  });

  it("reaches a real loopback server with the payload as the bridge reads it", async () => {
    const bodies: string[] = [];
    const token = tokenOf(7);
    server = createServer((request: IncomingMessage, response) => {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        if (request.url === "/api/bridge/pair") {
          response.writeHead(200, { "Content-Type": "application/json" }).end(JSON.stringify({ ok: true, token }));
          return;
        }
        expect(request.headers.authorization).toBe(`Bearer ${token}`);
        bodies.push(body);
        response.writeHead(200, { "Content-Type": "application/json" }).end('{"ok":true}');
      });
    });
    await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
    const port = (server.address() as { port: number }).port;
    const toServer = ((url: string, init: RequestInit) => fetch(url.replace(":43117", `:${port}`), init)) as typeof fetch;
    const fake = new FakePlugin(generateFile({ pages: 2, framesPerPage: 2 }) as RestFile, { command: "send-file", fileKey: "k" });
    expect(await fake.run(toServer)).toBe("Sent 4 frames from 2 pages to Tessary.");
    expect(bodies.map((body) => JSON.parse(body).pages[0].id)).toEqual(["2:0", "1:0"]);
  });
});
