import { memo } from "react";
import { classic_icon_art, fantasy_icon_art, ICON_STROKES, type IconName } from "./icon_art";

// Both drawings are always present; the style sheet shows the one of the look.
export const PixelIcon = memo(function PixelIcon({ name }: { name: IconName }) {
  const classic = classic_icon_art(name);
  const fantasy = fantasy_icon_art(name);
  return (
    <svg
      className="pixel-icon"
      viewBox="0 0 16 16"
      width="16"
      height="16"
      shapeRendering="crispEdges"
      aria-hidden="true"
      focusable="false"
    >
      <g className="classic-art">
        <path d={classic.body} fill={classic.fill} stroke={ICON_STROKES.classic} strokeWidth="1" />
        <path d={classic.detail} fill="none" stroke={classic.detailStroke} strokeWidth="1" />
      </g>
      <g className="fantasy-art" transform="scale(0.6666667)">
        <path d={fantasy.body} fill={fantasy.fill} stroke={ICON_STROKES.fantasy} strokeWidth="2" />
        <path d={fantasy.detail} fill="none" stroke={fantasy.detailStroke} strokeWidth="1.5" />
        <path d={fantasy.highlight} fill={ICON_STROKES.highlight} />
      </g>
    </svg>
  );
});
