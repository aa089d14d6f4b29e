import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { exposeForAutomation } from "./state/automation-hooks";
import { App } from "./views/app";
import "./views/theme.css";

exposeForAutomation();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
