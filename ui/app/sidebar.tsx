import { FolderOpen, House, Import, Search, type LucideIcon } from "lucide-react";
import { APP_VERSION } from "./app-info";
import type { ActiveView } from "../store/app-state";
import { useApp } from "../components/app-context";
import { Avatar } from "../components/avatar";
import { Brand } from "../components/brand-mark";

const NAVIGATION: { label: string; view: ActiveView; icon: LucideIcon }[] = [
  { label: "Home", view: "home", icon: House },
  { label: "Search", view: "search", icon: Search },
  { label: "Files", view: "files", icon: FolderOpen },
  { label: "Import file", view: "import", icon: Import },
];

export function Sidebar() {
  const activeView = useApp((state) => state.activeView);
  const setActiveView = useApp((state) => state.setActiveView);
  const figmaUser = useApp((state) => state.figmaUser);
  const fileCount = useApp((state) => state.files.length);

  return (
    <aside className="sidebar">
      <Brand tagline="Desktop memory" />
      <nav className="sidebar__nav" aria-label="Main navigation">
        {NAVIGATION.map(({ label, view, icon: Icon }) => (
          <button
            key={view}
            type="button"
            className="nav-button"
            aria-current={activeView === view ? "page" : undefined}
            onClick={() => setActiveView(view)}
          >
            <Icon size={18} aria-hidden="true" />
            {label}
          </button>
        ))}
      </nav>
      <button
        type="button"
        className="profile-button"
        aria-current={activeView === "profile" ? "page" : undefined}
        onClick={() => setActiveView("profile")}
      >
        <Avatar src={figmaUser?.img_url} size="small" />
        <span className="profile-button__text">
          <strong>{figmaUser?.handle || "Profile"}</strong>
          <span>{figmaUser?.email || "Figma account"}</span>
        </span>
      </button>
      <footer className="sidebar__footer">
        <span>Indexed files</span>
        <strong className="sidebar__count">{fileCount}</strong>
        <span className="sidebar__version">v{APP_VERSION}</span>
      </footer>
    </aside>
  );
}
