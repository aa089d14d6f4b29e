// The plugin's main code: runs one menu command, asking for the file's link first when Figma
// does not give the key (or confirming a key only the document names), pairs with the app the
// first time, shows progress with a way to stop, and closes with what happened.

import { BridgeRefusal } from "./bridge";
import { NOT_A_FILE_LINK, documentFileKey, givenFileKey, isConfirmed, keyFromLink, rememberFileKey } from "./file-key";
import { pairedSender } from "./pairing";
import { closingMessage, send, type SendCommand } from "./send";

type FromUi = { type: "link"; text: string } | { type: "confirm-key"; accept: boolean } | { type: "cancel" };

let cancelled = false;
let answerLink: ((text: string | null) => void) | undefined;
let answerKey: ((accept: boolean | null) => void) | undefined;

figma.showUI(__html__, { width: 340, height: 190, title: "Tessary" });
figma.ui.onmessage = (message: FromUi) => {
  if (message.type === "cancel") {
    cancelled = true;
    answerLink?.(null);
    answerKey?.(null);
  } else if (message.type === "link") {
    answerLink?.(message.text);
  } else if (message.type === "confirm-key") {
    answerKey?.(message.accept);
  }
};

function askForLink(error?: string): Promise<string | null> {
  figma.ui.postMessage({ type: "ask-link", error });
  return new Promise((resolve) => (answerLink = resolve));
}

function askToConfirm(key: string, fileName: string): Promise<boolean | null> {
  figma.ui.postMessage({ type: "confirm-key", key, fileName });
  return new Promise((resolve) => (answerKey = resolve));
}

async function fileKey(): Promise<string> {
  const given = givenFileKey();
  if (given) return given;
  const fileName = figma.root.name;
  const kept = documentFileKey();
  if (kept) {
    if (await isConfirmed(kept, fileName)) return kept;
    const accepted = await askToConfirm(kept, fileName);
    if (accepted === null) return "";
    if (accepted) {
      await rememberFileKey(kept, fileName);
      return kept;
    }
  }
  let key = "";
  let error: string | undefined;
  while (!key) {
    const text = await askForLink(error);
    if (text === null) return "";
    key = keyFromLink(text);
    error = NOT_A_FILE_LINK;
  }
  await rememberFileKey(key, fileName);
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
    post: pairedSender((code) => figma.ui.postMessage({ type: "pairing", code })),
  });
  return closingMessage(outcome);
}

run().then(
  (message) => figma.closePlugin(message),
  (failure: unknown) =>
    figma.closePlugin(failure instanceof BridgeRefusal || failure instanceof Error ? failure.message : String(failure)),
);
