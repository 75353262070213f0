import type { Theme } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import type { IconName } from "../icons/icon_art";
import type { ChromeDeps } from "./menus";
import { title_from_caption } from "../shared/caption_tooltip";

interface Tool {
  icon: IconName;
  label: string;
  /** The shorter caption under the classic look. */
  classic?: string;
  disabled?: boolean;
  run: () => void;
}

type Slot = Tool | "separator" | "spacer";

export function Toolbar({ deps, theme }: { deps: ChromeDeps; theme: Theme }) {
  const slots: Slot[] = [
    { icon: "connect", label: "Connect…", disabled: deps.active, run: () => deps.open_dialog("connect") },
    { icon: "disconnect", label: "Disconnect", disabled: !deps.active, run: deps.disconnect },
    "separator",
    { icon: "list", label: "Browse channels", classic: "Browse", run: () => deps.open_dialog("channels") },
    { icon: "settings", label: "Preferences", run: () => deps.open_dialog("preferences") },
    "separator",
    {
      icon: "tile",
      label: "Tile windows",
      classic: "Tile",
      disabled: !deps.can_tile,
      run: () => deps.arrange_windows("tile"),
    },
    {
      icon: "cascade",
      label: "Cascade windows",
      classic: "Cascade",
      run: () => deps.arrange_windows("cascade"),
    },
    "spacer",
    { icon: "help", label: "Help", run: () => deps.open_dialog("help") },
  ];
  return (
    <div className="toolbar" role="toolbar" aria-label="Application toolbar">
      <span className="toolbar-grip" />
      {slots.map((slot, index) => {
        if (slot === "separator") return <span key={index} className="tool-separator" />;
        if (slot === "spacer") return <span key={index} className="toolbar-spacer" />;
        const caption = theme === "classic" && slot.classic ? slot.classic : slot.label.replace("…", "");
        return (
          <button
            key={slot.label}
            type="button"
            className="tool-button"
            aria-label={slot.label}
            onPointerEnter={(event) => title_from_caption(event.currentTarget, ".tool-label", slot.label)}
            disabled={slot.disabled === true}
            onClick={slot.run}
          >
            <PixelIcon name={slot.icon} />
            <span className="tool-label">{caption}</span>
          </button>
        );
      })}
    </div>
  );
}
