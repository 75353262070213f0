import { LAYOUT_RANGES } from "./preference_ranges";

/** A window rectangle in workspace pixels. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** No window is ever smaller than this, even in a smaller workspace. */
export const [MIN_WIDTH] = LAYOUT_RANGES.width;
export const [MIN_HEIGHT] = LAYOUT_RANGES.height;

/**
 * The rectangle kept inside a width × height workspace, at least 280 × 180, every other field kept.
 * The position limits use the unrounded size; all four values are then rounded, halves upward.
 */
export function clamp_rect<T extends Rect>(rect: T, width: number, height: number): T {
  const new_width = Math.max(MIN_WIDTH, Math.min(rect.width, Math.max(MIN_WIDTH, width)));
  const new_height = Math.max(MIN_HEIGHT, Math.min(rect.height, Math.max(MIN_HEIGHT, height)));
  const x = Math.max(0, Math.min(rect.x, Math.max(0, width - new_width)));
  const y = Math.max(0, Math.min(rect.y, Math.max(0, height - new_height)));
  return {
    ...rect,
    x: Math.round(x),
    y: Math.round(y),
    width: Math.round(new_width),
    height: Math.round(new_height),
  };
}

export interface TileGrid {
  cols: number;
  rows: number;
}

/** Columns and rows for tiling `count` windows in cells of at least 280 × 180; none when they do not fit. */
export function tile_grid(count: number, width: number, height: number): TileGrid | null {
  const max_cols = Math.floor(width / MIN_WIDTH);
  const max_rows = Math.floor(height / MIN_HEIGHT);
  if (count < 1 || max_cols < 1 || max_rows < 1 || count > max_cols * max_rows) return null;
  const cols = Math.min(max_cols, Math.max(Math.ceil(Math.sqrt(count)), Math.ceil(count / max_rows)));
  return { cols, rows: Math.ceil(count / cols) };
}
