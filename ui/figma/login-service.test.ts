import { stubLoginService } from "../test-support/login-service-stub";
import { LOGIN_PORT_TAKEN_MESSAGE, callLoginService, getLoginSession } from "./login-service";

afterEach(() => vi.unstubAllGlobals());

function inTheApp(shell: Record<string, unknown>) {
  vi.stubGlobal("window", { __TESSARY_SHELL__: { version: "test", ...shell } });
}

describe("callLoginService", () => {
  it("sends the launch secret the shell gave the page, and nothing of it outside the app", async () => {
    const sent: (string | null)[] = [];
    vi.stubGlobal("fetch", async (_url: string, init: RequestInit) => {
      sent.push(new Headers(init.headers).get("Authorization"));
      return new Response('{"connected":false}');
    });
    await getLoginSession("s");
    inTheApp({ secret: "abc123", services: { login: true, bridge: true } });
    await getLoginSession("s");
    expect(sent).toEqual([null, "Bearer abc123"]);
  });

  it("asks nothing of a port another program holds, and says why", async () => {
    const served = stubLoginService(() => ({ body: { connected: true } }));
    inTheApp({ secret: "abc123", services: { login: false, bridge: true } });
    await expect(callLoginService("/api/auth/figma/start")).rejects.toThrow(LOGIN_PORT_TAKEN_MESSAGE);
    expect(served.urls).toEqual([]);
  });
});
