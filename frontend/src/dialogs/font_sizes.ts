import type { Theme } from "../bridge/types";

/** The chat text sizes on offer, in pixels. */
export const FONT_SIZES = [12, 13, 14, 15, 16, 18, 20, 22] as const;

/** "classic" shows sizes relative to its 14-pixel base; "midnight" in pixels. */
export function font_size_label(size: number, theme: Theme): string {
  return theme === "classic" ? `${Math.round((size / 14) * 100)}%` : `${size} pixels`;
}
