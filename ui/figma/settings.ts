// Where the interface reaches the local login service, fixed at build time. The native side has
// its own settings (Figma API base, OAuth page and client), supplied through the environment;
// the Figma web app's address is the extraction package's (figma-web.ts), which the plugin shares.

/** The local login service (OAuth login, session store, proxied Figma reads). */
export const LOGIN_SERVICE_BASE_URL = "http://127.0.0.1:8787";
