// The local login service on 127.0.0.1:8787 as the page sees it, answered inside the browser
// context: logins, session checks, and the Figma reads it proxies, from a scripted Figma.
import { thumbnailSvg } from "./page-server.mjs";

export const ACCOUNT = {
  id: "1021",
  handle: "Ana Reyes",
  email: "ana@studio.example",
  img_url: "",
};

/**
 * Routes every request to the login service. `figmaFiles` maps a file key to a Figma file JSON;
 * renders point to `${base}/thumb/<id>.svg`. A login connects once the consent page was opened.
 */
export async function installLoginService(context, { base, figmaFiles = {} }) {
  const service = {
    loginState: "",
    connected: false,
    requests: [],
    approve() {
      this.connected = true;
    },
  };
  let logins = 0;
  await context.route("http://127.0.0.1:8787/**", async (route) => {
    const url = new URL(route.request().url());
    service.requests.push(url.pathname + url.search);
    const json = (body, status = 200) =>
      route.fulfill({ status, contentType: "application/json", headers: { "access-control-allow-origin": "*" }, body: JSON.stringify(body) });
    const state = url.searchParams.get("state") ?? "";
    switch (url.pathname) {
      case "/api/auth/figma/start":
        service.loginState = `tessary-${1700000000000000000n + BigInt(++logins)}`;
        return json({ ok: true, state: service.loginState, authUrl: `${base}/fake-oauth?state=${service.loginState}` });
      case "/api/auth/figma/session":
        return json(service.connected ? { ok: true, connected: true, state: service.loginState } : { ok: true, connected: false });
      case "/api/auth/figma/clear":
        service.connected = false;
        return json({ ok: true });
      case "/api/figma/me":
        return service.connected ? json(ACCOUNT) : json({ ok: false, error: "No connected Figma session" }, 401);
      case "/api/figma/file": {
        const file = figmaFiles[url.searchParams.get("key")];
        return file ? json(file) : json({ ok: false, error: 'Figma API 404 Not Found: {"status":404,"err":"Not found"}' }, 404);
      }
      case "/api/figma/images": {
        const ids = (url.searchParams.get("ids") ?? "").split(",").filter(Boolean);
        const images = Object.fromEntries(ids.map((id) => [id, `${base}/thumb/${encodeURIComponent(id)}.svg?w=480&h=${id.endsWith("1") ? 900 : 340}`]));
        return json({ err: null, images });
      }
      default:
        return json({ ok: false, error: `Unknown path ${url.pathname}` }, 404);
    }
  });
  return service;
}

/** A small Figma file: three pages of app screens, with text for search. */
export function checkoutFigmaFile() {
  const frame = (id, name, width, height, text) => ({
    id,
    name,
    type: "FRAME",
    absoluteBoundingBox: { x: 0, y: 0, width, height },
    children: [{ id: `${id}t`, name: "Label", type: "TEXT", characters: text }],
  });
  return {
    name: "Checkout Redesign",
    version: "4242",
    document: {
      id: "0:0",
      name: "Document",
      type: "DOCUMENT",
      children: [
        {
          id: "10:1",
          name: "Cart",
          type: "CANVAS",
          children: [
            frame("11:1", "Cart - filled", 390, 844, "Your cart, subtotal, promo code"),
            frame("11:2", "Cart - empty", 390, 844, "Your cart is empty, browse products"),
          ],
        },
        {
          id: "20:1",
          name: "Payment",
          type: "CANVAS",
          children: [
            frame("21:1", "Card details", 1440, 1024, "Card number, expiry, pay now"),
            frame("21:2", "Payment failed", 1440, 1024, "Payment declined, try another card"),
          ],
        },
        { id: "30:1", name: "Archive", type: "CANVAS", children: [frame("31:2", "Old receipt", 800, 600, "Receipt")] },
      ],
    },
  };
}

export { thumbnailSvg };
