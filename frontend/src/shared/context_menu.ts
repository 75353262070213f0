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

/** The menu's top-left corner, kept 4 pixels from the viewport's top-left and inside its size. */
export function menu_position(
  x: number,
  y: number,
  viewport_width: number,
  viewport_height: number,
): { left: number; top: number } {
  return {
    left: Math.max(4, Math.min(x, viewport_width - 240)),
    top: Math.max(4, Math.min(y, viewport_height - 155)),
  };
}
