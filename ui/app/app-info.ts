declare const __TESSARY_VERSION__: string;

/** The version the sidebar shows, the native build's own. */
export const APP_VERSION: string = __TESSARY_VERSION__;
