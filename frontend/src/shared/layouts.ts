import type { CaseMapping, Layout, View, WindowMode } from "../bridge/types";
import { fold_nick } from "./fold_nick";
import { LAYOUT_RANGES } from "./preference_ranges";
import { utf8_length } from "./utf8_length";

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
export function layout_key(view: Pick<View, "kind" | "name">, mapping: CaseMapping): string {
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

// eslint-disable-next-line no-control-regex -- control characters are what it finds
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/u;

const within = (value: number, [low, high]: readonly [number, number]) =>
  Math.min(high, Math.max(low, Math.round(value)));

/**
 * The layout kept inside the ranges a saved `Layout` may have, so that one window larger than a
 * layout may be (a maximized window on a large screen) cannot make every later save fail; none
 * when its key could never be stored.
 */
export function storable_layout(layout: Layout): Layout | undefined {
  const { key } = layout;
  if (utf8_length(key) > LAYOUT_RANGES.key_bytes || CONTROL.test(key)) return undefined;
  return {
    ...layout,
    x: within(layout.x, LAYOUT_RANGES.position),
    y: within(layout.y, LAYOUT_RANGES.position),
    width: within(layout.width, LAYOUT_RANGES.width),
    height: within(layout.height, LAYOUT_RANGES.height),
  };
}

/** The current layouts in their order, then the previous ones whose key none has, cut to 64. */
export function merge_layouts(previous: Layout[], current: Layout[]): Layout[] {
  const keys = new Set(current.map((layout) => layout.key));
  return [...current, ...previous.filter((layout) => !keys.has(layout.key))].slice(0, LAYOUT_LIMIT);
}
