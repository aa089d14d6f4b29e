// Frame pictures, rendered by Figma itself and carried in the payload as data URLs.

/** The longest side of a thumbnail, in pixels. */
export const THUMBNAIL_SIDE = 640;

/** The export that fits a frame of this size into the thumbnail, never enlarging it. */
export function thumbnailSettings(width: number, height: number): ExportSettingsImage {
  const wide = width >= height;
  const side = Math.max(1, Math.min(THUMBNAIL_SIDE, Math.round(wide ? width : height)));
  return { format: "PNG", constraint: { type: wide ? "WIDTH" : "HEIGHT", value: side } };
}

/** A frame's thumbnail, or nothing when Figma cannot render it (the library draws a placeholder). */
export async function frameThumbnail(nodeId: string): Promise<string | undefined> {
  try {
    const node = await figma.getNodeByIdAsync(nodeId);
    if (!node || !("exportAsync" in node)) return undefined;
    const width = "width" in node ? node.width : THUMBNAIL_SIDE;
    const height = "height" in node ? node.height : THUMBNAIL_SIDE;
    const bytes = await node.exportAsync(thumbnailSettings(width, height));
    return `data:image/png;base64,${figma.base64Encode(bytes)}`;
  } catch {
    return undefined;
  }
}
