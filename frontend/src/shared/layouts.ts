import type { CaseMapping, Layout, View, WindowMode } from "../bridge/types";
import { fold_nick } from "./fold_nick";

/** One conversation window's place in the workspace. */
export interface WindowGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  mode: WindowMode;
  /** Stacking number; higher is in front. */
  z: number;
  /** The mode a minimized window returns to. */
  restore: "normal" | "maximized";
  /** The saved layout's key when the geometry came from one; nothing reads it. */
  key?: string;
}

/** The most layouts a `Preferences` record may hold. */
export const LAYOUT_LIMIT = 64;

/** Names a conversation independently of its id: kind, a colon, and the folded name. */
export function layout_key(view: Pick<View, "kind" | "name">, mapping: CaseMapping | string): string {
  return `${view.kind}:${fold_nick(view.name, mapping)}`;
}

/** The part of a geometry that a saved `Layout` stores, without its key. */
export function layout_of(geometry: WindowGeometry): Omit<Layout, "key"> {
  return {
    x: geometry.x,
    y: geometry.y,
    width: geometry.width,
    height: geometry.height,
    mode: geometry.mode,
  };
}

/** The current layouts in their order, then the previous ones whose key none has, cut to 64. */
export function merge_layouts(previous: Layout[], current: Layout[]): Layout[] {
  const keys = new Set(current.map((layout) => layout.key));
  return [...current, ...previous.filter((layout) => !keys.has(layout.key))].slice(0, LAYOUT_LIMIT);
}
