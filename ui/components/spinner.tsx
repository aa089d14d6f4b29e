import { Loader2 } from "lucide-react";

/** The spinning icon of running steps; turns once per second. */
export function Spinner({ size = 16 }: { size?: number }) {
  return <Loader2 className="spin" size={size} aria-hidden="true" />;
}
