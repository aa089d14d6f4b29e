import { User } from "lucide-react";
import { useState } from "react";

/**
 * The Figma account's picture, or the person icon. Inside the app the page loads no pictures from
 * the web, so the icon stands in whenever the picture does not load.
 */
export function Avatar({ src, size }: { src: string | null | undefined; size: "small" | "large" }) {
  const [failed, setFailed] = useState<string | null>(null);
  const className = size === "large" ? "avatar avatar--large" : "avatar";
  if (src && failed !== src) return <img className={className} src={src} alt="" onError={() => setFailed(src)} />;
  return (
    <span className={`${className} avatar--icon`}>
      <User size={size === "large" ? 22 : 16} aria-hidden="true" />
    </span>
  );
}
