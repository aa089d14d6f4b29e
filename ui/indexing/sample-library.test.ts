import { buildSampleLibraryPayload } from "./sample-library";

describe("sample library", () => {
  it("is the Pelura demo: three pages, six frames, no cover", () => {
    const sample = buildSampleLibraryPayload();
    expect(sample.source).toBe("figma-plugin");
    expect(sample.syncId).toBe("mock-sync-001");
    expect("partial" in sample).toBe(false);
    expect(sample.file).toEqual({
      key: "pelura-mobile-app",
      name: "Pelura Mobile App",
      url: "https://www.figma.com/file/pelura-mobile-app/Pelura-Mobile-App",
    });
    expect(sample.pages.map((p) => [p.id, p.name, p.sortOrder, "frameCount" in p])).toEqual([
      ["page-onboarding", "Onboarding", 1, false],
      ["page-subscription", "Subscription Flow", 2, false],
      ["page-settings", "Settings", 3, false],
    ]);
  });

  it("carries exactly the demo frames", () => {
    const frames = buildSampleLibraryPayload().pages.flatMap((p) => p.frames);
    expect(frames[2]).toEqual({
      id: "frame-pricing-modal",
      name: "Pricing Modal",
      type: "FRAME",
      figmaUrl: "https://www.figma.com/file/pelura-mobile-app?node-id=2-1",
      textContent: "Monthly plan, annual plan, upgrade, payment, subscription",
      tags: ["pricing", "subscription", "modal"],
      hash: "mock-003",
    });
    expect(frames.map((f) => [f.id, f.figmaUrl.split("node-id=")[1], f.hash, f.tags.join(" ")])).toEqual([
      ["frame-welcome", "1-1", "mock-001", "onboarding welcome mobile"],
      ["frame-community-feed", "1-2", "mock-002", "feed social cards"],
      ["frame-pricing-modal", "2-1", "mock-003", "pricing subscription modal"],
      ["frame-cancel-confirmation", "2-2", "mock-004", "cancel subscription retention"],
      ["frame-empty-state", "3-1", "mock-005", "empty-state utility"],
      ["frame-profile-settings", "3-2", "mock-006", "settings profile privacy"],
    ]);
  });

  it("gives a fresh copy each time", () => {
    const first = buildSampleLibraryPayload();
    first.pages[0].frames[0].name = "Changed";
    expect(buildSampleLibraryPayload().pages[0].frames[0].name).toBe("Welcome Screen");
  });
});
