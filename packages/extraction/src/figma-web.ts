// Where Figma's web app lives: file and frame links are built on it, and pasted links are read
// against it.

/** Secure base of the Figma web app: file and frame links point here, team links start here. */
export const FIGMA_WEB_BASE_URL = "https://www.figma.com";

/**
 * The Figma web host as it appears inside pasted links. Matching on the bare domain accepts
 * both "https://www.figma.com/..." and "https://figma.com/..." links.
 */
export const FIGMA_WEB_HOST = "figma.com";
