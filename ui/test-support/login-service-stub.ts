// Stands in for the HTTP GETs to the local login service: `fetch` is answered by a handler
// that sees the path and the decoded query. Every requested address is recorded as sent.

import { vi } from "vitest";

export interface HttpAnswer {
  status?: number;
  /** A JSON value, or a raw text body when given as a string. */
  body: unknown;
}

export type HttpHandler = (path: string, query: URLSearchParams) => HttpAnswer | Promise<HttpAnswer>;

export function stubLoginService(handler: HttpHandler): { urls: string[] } {
  const urls: string[] = [];
  vi.stubGlobal("fetch", async (input: string | URL) => {
    const url = String(input);
    urls.push(url);
    const parsed = new URL(url);
    const { status = 200, body } = await handler(parsed.pathname, parsed.searchParams);
    return new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
  });
  return { urls };
}

/** Makes every GET fail the way a browser does when nothing listens on the port. */
export function stubUnreachableLoginService(message = "Failed to fetch"): void {
  vi.stubGlobal("fetch", async () => {
    throw new TypeError(message);
  });
}
