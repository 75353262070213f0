import type { Line, View } from "../bridge/types";

export type ContextMenuKind = "member" | "message" | "window" | "transcript";

/** The one open context menu of the workspace. */
export interface ContextMenuRequest {
  /** Viewport pixels. */
  x: number;
  y: number;
  kind: ContextMenuKind;
  /** A nickname, for member and message menus. */
  target?: string;
  view: View;
  /** The line, for message menus. */
  line?: Line;
}

/** A width and a height in viewport pixels. */
export interface Extent {
  width: number;
  height: number;
}

/** The size a menu is taken to have before it has been measured. */
export const MENU_ESTIMATE: Extent = { width: 240, height: 155 };

/**
 * The menu's top-left corner: at the requested point, moved left and up as far as the menu's size
 * needs to end inside the viewport, and never closer than 4 pixels to its top-left corner.
 */
export function menu_position(
  x: number,
  y: number,
  viewport_width: number,
  viewport_height: number,
  size: Extent = MENU_ESTIMATE,
): { left: number; top: number } {
  return {
    left: Math.max(4, Math.min(x, viewport_width - size.width)),
    top: Math.max(4, Math.min(y, viewport_height - size.height)),
  };
}
