// Small hand-made Figma trees for tests: each node gets a fresh id of the "n:m" form.

import type { FigmaFileInput, FigmaNodeInput } from "../src/figma-node";

let lastId = 0;
export const nodeId = () => `${++lastId}:${lastId * 7}`;
type Extra = Partial<FigmaNodeInput>;

export const text = (characters: string, extra: Extra = {}): FigmaNodeInput => ({
  id: nodeId(),
  name: "Text",
  type: "TEXT",
  characters,
  ...extra,
});

export const frame = (name: string, children: FigmaNodeInput[] = [], extra: Extra = {}): FigmaNodeInput => ({
  id: nodeId(),
  name,
  type: "FRAME",
  absoluteBoundingBox: { x: 0, y: 0, width: 100, height: 100 },
  children,
  ...extra,
});

export const sized = (name: string, width: number, height: number, children: FigmaNodeInput[] = []): FigmaNodeInput =>
  frame(name, children, { absoluteBoundingBox: { x: 0, y: 0, width, height } });

export const section = (name: string, children: FigmaNodeInput[], extra: Extra = {}): FigmaNodeInput => ({
  id: nodeId(),
  name,
  type: "SECTION",
  children,
  ...extra,
});

export const page = (name: string, children: FigmaNodeInput[]): FigmaNodeInput => ({
  id: nodeId(),
  name,
  type: "CANVAS",
  children,
});

export const fileOf = (...pages: FigmaNodeInput[]): FigmaFileInput & { document: FigmaNodeInput } => ({
  name: "Hand-made",
  version: "42",
  document: { id: "0:0", name: "Document", type: "DOCUMENT", children: pages },
});
