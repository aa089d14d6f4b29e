import { elapsedText } from "./elapsed-text";

describe("elapsedText", () => {
  it.each([
    [0, "0s"],
    [42, "42s"],
    [59, "59s"],
    [60, "1m 00s"],
    [125, "2m 05s"],
    [3_600, "60m 00s"],
  ])("shows %i seconds as %s", (seconds, text) => {
    expect(elapsedText(seconds)).toBe(text);
  });
});
