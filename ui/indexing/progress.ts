/** How a long Figma read tells the user what it is doing: one line of text at a time. */
export type ProgressReporter = (message: string) => void;
