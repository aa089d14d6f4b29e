import { ArrowUpRight, Copy } from "lucide-react";
import { useState } from "react";
import { isFigmaWebLink } from "@tessary/extraction/figma-links";
import { useApp } from "./app-context";

/**
 * Opens a frame's link in Figma. A link that does not go to Figma's own web app is never opened:
 * it can only be copied, so a planted address cannot send the designer anywhere.
 */
export function FigmaLinkButton({ url, label }: { url: string; label: string }) {
  const [copied, setCopied] = useState(false);
  const openExternal = useApp((state) => state.openExternal);
  if (isFigmaWebLink(url)) {
    return (
      <button
        type="button"
        className="button button--ghost button--small"
        onClick={(event) => {
          event.stopPropagation();
          void openExternal(url);
        }}
      >
        {label}
        <ArrowUpRight size={14} aria-hidden="true" />
      </button>
    );
  }
  return (
    <button
      type="button"
      className="button button--ghost button--small"
      title={url}
      onClick={(event) => {
        event.stopPropagation();
        void navigator.clipboard?.writeText(url).then(() => setCopied(true), () => undefined);
      }}
    >
      {copied ? "Copied" : "Copy link"}
      <Copy size={14} aria-hidden="true" />
    </button>
  );
}
