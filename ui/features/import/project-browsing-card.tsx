import { useState } from "react";
import { useStore } from "zustand";
import type { ConnectionPanelStore } from "../sign-in/connection-panel-store";
import { firstTwoCharacters } from "../../components/frame-thumb";

/**
 * Browsing a team's projects and files. Figma has not yet approved the projects scope for the
 * app, so the card stays in the page but hidden until it does.
 */
export function ProjectBrowsingCard({
  panel,
  busy,
  onChooseFile,
}: {
  panel: ConnectionPanelStore;
  busy: boolean;
  onChooseFile(fileKey: string): void;
}) {
  const { teamInput, projects, chosenProjectId, projectFiles, loadingProjects, setTeamInput, loadProjects, chooseProject } =
    useStore(panel);
  return (
    <section className="project-card card" hidden aria-label="Project browsing">
      <span className="step-badge">2</span>
      <h3>Project browsing paused</h3>
      <p className="muted">Project/file browsing will return after Figma approves projects access. For now, import by file link.</p>
      <input
        className="text-input"
        type="text"
        aria-label="Figma team link or ID"
        placeholder="Figma team link or ID, e.g. https://www.figma.com/files/team/1234567890/Team"
        value={teamInput}
        onChange={(event) => setTeamInput(event.target.value)}
      />
      <button type="button" className="button button--ghost" disabled={loadingProjects || busy} onClick={() => void loadProjects()}>
        {loadingProjects && !chosenProjectId ? "Loading..." : "Load projects"}
      </button>
      <label className="field">
        <span>Project</span>
        <select value={chosenProjectId} onChange={(event) => void chooseProject(event.target.value)}>
          <option value="">Choose project</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.name}
            </option>
          ))}
        </select>
      </label>
      {projectFiles ? (
        <div>
          <h4>Files in project</h4>
          <p className="muted">{projectFiles.length} files</p>
          <div className="project-files">
            {projectFiles.map((file) => (
              <button key={file.key} type="button" className="project-file" disabled={busy} onClick={() => onChooseFile(file.key)}>
                <ProjectFileCover url={file.thumbnail_url} name={file.name} />
                {file.name}
              </button>
            ))}
          </div>
        </div>
      ) : null}
    </section>
  );
}

/** A project file's picture, or its initials whenever the picture does not load (the app's page loads none from the web). */
function ProjectFileCover({ url, name }: { url: string | undefined; name: string }) {
  const [failed, setFailed] = useState(false);
  if (url && !failed) return <img src={url} alt="" onError={() => setFailed(true)} />;
  return <span className="file-cover--initials">{firstTwoCharacters(name)}</span>;
}
