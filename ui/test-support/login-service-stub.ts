// Stands in for the HTTP requests to the local login service: `fetch` is answered by a handler
// that sees the path, the decoded query and the request's method and body. Every requested
// address is recorded as sent.

import { vi } from "vitest";

export interface HttpAnswer {
  status?: number;
  /** A JSON value, or a raw text body when given as a string. */
  body: unknown;
}

export interface SentRequest {
  method: string;
  body: string;
}

export type HttpHandler = (path: string, query: URLSearchParams, request: SentRequest) => HttpAnswer | Promise<HttpAnswer>;

export function stubLoginService(handler: HttpHandler): { urls: string[] } {
  const urls: string[] = [];
  vi.stubGlobal("fetch", async (input: string | URL, init?: RequestInit) => {
    const url = String(input);
    urls.push(url);
    const parsed = new URL(url);
    const request = { method: init?.method ?? "GET", body: typeof init?.body === "string" ? init.body : "" };
    const { status = 200, body } = await handler(parsed.pathname, parsed.searchParams, request);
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
