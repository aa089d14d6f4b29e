import { firstTwoCharacters, frameInitials } from "./frame-thumb";

describe("initials of frames and files", () => {
  it.each([
    ["Login", "Lo", "LO"],
    ["a", "a", "A"],
    ["", "", ""],
    ["a🎨 hero", "a🎨", "A🎨"],
    ["🎨🖌 tools", "🎨🖌", "🎨🖌"],
    ["éclair", "éc", "ÉC"],
  ])("takes the first two characters of %j whole", (name, first, initials) => {
    expect(firstTwoCharacters(name)).toBe(first);
    expect(frameInitials(name)).toBe(initials);
  });
});
