// Settings of the interface. They are fixed at build time; the native side has its own
// (Figma API base, OAuth page and client), supplied through the environment. The Figma web
// app's address is the extraction package's (figma-web.ts), which the plugin shares.

/** The local login service (OAuth login, session store, proxied Figma reads). */
export const LOGIN_SERVICE_BASE_URL = "http://127.0.0.1:8787";

/** Local-only mail domain of Figma placeholder users; never delivers mail. */
export const LOCAL_MAIL_DOMAIN = "tessary.local";

/**
 * Synthetic addresses for Figma accounts without an e-mail live in this subdomain of
 * `LOCAL_MAIL_DOMAIN`, so they never end in "@" + `LOCAL_MAIL_DOMAIN`.
 */
export const SYNTHETIC_MAIL_DOMAIN = `figma-user.${LOCAL_MAIL_DOMAIN}`;
