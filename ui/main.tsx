import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { exposeForAutomation } from "./state/automation-hooks";
import { pageAppStore } from "./state/page-store";
import { App, startStore } from "./views/app";
import { applyTheme } from "./views/theme-choice";
import "./views/theme.css";

exposeForAutomation();
applyTheme();
// The library is asked for before the first render, so its answers come while React renders.
startStore(pageAppStore());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
