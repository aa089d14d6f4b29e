import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/app";
import { createAppStores } from "./app/app-stores";
import { exposeForAutomation } from "./app/automation-hooks";
import { applyTheme } from "./app/theme-choice";
import { chooseLibraryRepository } from "./library/library-choice";
import "./app/theme.css";

// The library is chosen once, here, and every store works on it.
const library = chooseLibraryRepository();
const stores = createAppStores({ repository: library });
exposeForAutomation(stores, library);
applyTheme();
// The library is asked for before the first render, so its answers come while React renders.
stores.getState().start();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App store={stores} />
  </StrictMode>,
);
