// The plugin's main code: runs one menu command, asking for the file's link first when Figma
// does not give the key, shows progress with a way to stop, and closes with what happened.

import { BridgeRefusal } from "./bridge";
import { NOT_A_FILE_LINK, keyFromLink, knownFileKey, rememberFileKey } from "./file-key";
import { closingMessage, send, type SendCommand } from "./send";

type FromUi = { type: "link"; text: string } | { type: "cancel" };

let cancelled = false;
let answerLink: ((text: string | null) => void) | undefined;

figma.showUI(__html__, { width: 340, height: 168, title: "Tessary" });
figma.ui.onmessage = (message: FromUi) => {
  if (message.type === "cancel") {
    cancelled = true;
    answerLink?.(null);
  } else if (message.type === "link") {
    answerLink?.(message.text);
  }
};

function askForLink(error?: string): Promise<string | null> {
  figma.ui.postMessage({ type: "ask-link", error });
  return new Promise((resolve) => (answerLink = resolve));
}

async function fileKey(): Promise<string> {
  let key = knownFileKey();
  let error: string | undefined;
  while (!key) {
    const text = await askForLink(error);
    if (text === null) return "";
    key = keyFromLink(text);
    error = NOT_A_FILE_LINK;
  }
  rememberFileKey(key);
  return key;
}

async function run(): Promise<string> {
  const command = figma.command as SendCommand;
  if (command !== "send-file" && command !== "send-page") return "Choose Send this file or Send this page.";
  const key = await fileKey();
  if (!key) return "Nothing was sent to Tessary.";
  const outcome = await send(command, key, {
    progress: (text) => figma.ui.postMessage({ type: "progress", text }),
    cancelled: () => cancelled,
  });
  return closingMessage(outcome);
}

run().then(
  (message) => figma.closePlugin(message),
  (failure: unknown) =>
    figma.closePlugin(failure instanceof BridgeRefusal || failure instanceof Error ? failure.message : String(failure)),
);
