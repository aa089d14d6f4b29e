import { useStore } from "zustand";
import { createImportCardStore } from "./import-card-store";
import { useAppStore, useViewStore } from "../../components/app-context";
import { PanelHeading } from "../../components/panel-heading";
import { useConnectionPanel } from "../sign-in/connection-panel";
import { ImportCard } from "./import-card";
import { ProjectBrowsingCard } from "./project-browsing-card";

/** The connection panel in import mode: the import card, and project browsing kept hidden. */
export function ImportView() {
  const app = useAppStore();
  const panel = useConnectionPanel();
  const card = useViewStore(
    () => createImportCardStore(app),
    (store) => () => store.getState().dispose(),
  );
  const busy = useStore(card, (state) => state.busy);
  const indexProjectFile = useStore(card, (state) => state.indexProjectFile);

  return (
    <section className="view view--narrow">
      <PanelHeading kicker="Import file" title="Import by file link" />
      <ImportCard card={card} />
      <ProjectBrowsingCard panel={panel} busy={busy} onChooseFile={(key) => void indexProjectFile(key)} />
    </section>
  );
}
