import { Database } from "lucide-react";
import type { ReactNode } from "react";

export function EmptyState({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div className="empty-state card">
      <Database size={28} aria-hidden="true" />
      <h3>{title}</h3>
      <p className="muted">{text}</p>
      {children}
    </div>
  );
}
