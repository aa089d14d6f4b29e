// The parts of Figma's file and node JSON that indexing reads. Figma's own node types (from
// @figma/rest-api-spec) fit these shapes; keeping to the fields we read lets the same code take
// depth-limited answers, where `children` is absent below the requested depth.

export interface FigmaBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface FigmaNodeInput {
  id: string;
  name: string;
  type: string;
  /** Only `false` hides a node. */
  visible?: boolean;
  children?: readonly FigmaNodeInput[];
  absoluteBoundingBox?: FigmaBox | null;
  /** Text nodes only. */
  characters?: string;
}

export interface FigmaFileInput {
  name: string;
  version?: string;
  /** Figma's own picture of the file. */
  thumbnailUrl?: string;
  document: { children?: readonly FigmaNodeInput[] };
}
