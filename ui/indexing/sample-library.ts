// The built-in demonstration library: a fictional mobile app with three pages and six frames,
// saved like any other payload so a new user can try search without Figma or the plugin.

import type { IndexedFilePayload, IndexedFrame } from "@tessary/extraction/indexed-file";
import { FIGMA_WEB_BASE_URL } from "@tessary/extraction/figma-web";

export const SAMPLE_FILE_KEY = "pelura-mobile-app";

// Like plugin payloads, the sample carries no parent, position, size, sort order or tokens; the
// library store fills in what it needs.
type SampleFrame = IndexedFrame;

function sampleFrame(
  id: string,
  name: string,
  nodeValue: string,
  textContent: string,
  tags: string[],
  hash: string,
): SampleFrame {
  return {
    id,
    name,
    type: "FRAME",
    figmaUrl: `${FIGMA_WEB_BASE_URL}/file/${SAMPLE_FILE_KEY}?node-id=${nodeValue}`,
    textContent,
    tags,
    hash,
  };
}

/** A fresh copy of the sample payload each time, so a save can never alter the original. */
export function buildSampleLibraryPayload(): IndexedFilePayload {
  const pages = [
    {
      id: "page-onboarding",
      name: "Onboarding",
      sortOrder: 1,
      frames: [
        sampleFrame("frame-welcome", "Welcome Screen", "1-1",
          "Start your design memory with a warm onboarding entry screen", ["onboarding", "welcome", "mobile"], "mock-001"),
        sampleFrame("frame-community-feed", "Community Feed", "1-2",
          "Cards, posts, reactions, community stream, discovery", ["feed", "social", "cards"], "mock-002"),
      ],
    },
    {
      id: "page-subscription",
      name: "Subscription Flow",
      sortOrder: 2,
      frames: [
        sampleFrame("frame-pricing-modal", "Pricing Modal", "2-1",
          "Monthly plan, annual plan, upgrade, payment, subscription", ["pricing", "subscription", "modal"], "mock-003"),
        sampleFrame("frame-cancel-confirmation", "Cancel Confirmation", "2-2",
          "Cancel flow confirmation, retention copy, downgrade options", ["cancel", "subscription", "retention"], "mock-004"),
      ],
    },
    {
      id: "page-settings",
      name: "Settings",
      sortOrder: 3,
      frames: [
        sampleFrame("frame-empty-state", "Empty State", "3-1",
          "No saved items yet, helpful empty state, first action", ["empty-state", "utility"], "mock-005"),
        sampleFrame("frame-profile-settings", "Profile Settings", "3-2",
          "Profile, avatar, account preferences, privacy controls", ["settings", "profile", "privacy"], "mock-006"),
      ],
    },
  ];
  return {
    source: "figma-plugin",
    syncId: "mock-sync-001",
    file: {
      key: SAMPLE_FILE_KEY,
      name: "Pelura Mobile App",
      url: `${FIGMA_WEB_BASE_URL}/file/${SAMPLE_FILE_KEY}/Pelura-Mobile-App`,
    },
    pages,
  };
}
