import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { exposeForAutomation } from "./app/automation-hooks";
import { pageAppStore } from "./app/page-store";
import { App, startStore } from "./app/app";
import { applyTheme } from "./app/theme-choice";
import "./app/theme.css";

exposeForAutomation();
applyTheme();
// The library is asked for before the first render, so its answers come while React renders.
startStore(pageAppStore());

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
