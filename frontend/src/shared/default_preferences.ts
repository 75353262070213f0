import type { Preferences } from "../bridge/types";

/** The page's copy of the native defaults, used until the stored record arrives and by Defaults. */
export function default_preferences(): Preferences {
  return {
    version: 1,
    last_nickname: null,
    theme: "classic",
    font_size: 14,
    timestamps: true,
    colored_nicks: true,
    member_width: 182,
    navigator_open: true,
    navigator_width: 280,
    show_members: true,
    arrangement: "maximized",
    layouts: [],
  };
}
