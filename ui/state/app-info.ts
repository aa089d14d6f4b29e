/** The version the sidebar shows. */
export const APP_VERSION = "0.1.11";
