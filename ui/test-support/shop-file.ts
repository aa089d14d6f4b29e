// The "Shop" file the import and page sync tests read from the fake Figma (an Auth page of two
// frames, a Billing page of one), and the file as the library holds it once indexed.

import { fileOf, frame, page, sized } from "@tessary/extraction/test-support/figma-trees";
import { indexedFile, indexedFrame, indexedPage } from "./indexed-file-fixtures";

export const signIn = sized("Sign in", 375, 812);
export const signUp = frame("Sign up");
export const plans = sized("Plans", 1440, 900);
export const auth = page("Auth", [signIn, signUp]);
export const billing = page("Billing", [plans]);
export const shopFigma = { ...fileOf(auth, billing), name: "Shop" };
export const SHOP_LINK = "https://www.figma.com/design/SHOP/Shop?node-id=1-1";

/** The Shop file as indexed before: its Auth and Billing pages. */
export function shopFile() {
  return indexedFile(
    "SHOP",
    [
      indexedPage(auth.id, [indexedFrame(signIn.id, { name: "Sign in" }), indexedFrame(signUp.id, { name: "Sign up" })], { name: "Auth" }),
      indexedPage(billing.id, [indexedFrame(plans.id, { name: "Plans" })], { name: "Billing", sortOrder: 1 }),
    ],
    { file: { key: "SHOP", name: "Shop", url: "" } },
  );
}
