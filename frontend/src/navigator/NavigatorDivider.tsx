import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { PREFERENCE_RANGES } from "../shared/preference_ranges";

export const [NAVIGATOR_MIN, NAVIGATOR_MAX] = PREFERENCE_RANGES.navigator_width;

/** The widest the navigator may be in a viewport of this width. */
export function navigator_limit(viewport_width: number): number {
  if (viewport_width <= 760) return NAVIGATOR_MIN;
  return Math.max(NAVIGATOR_MIN, Math.min(NAVIGATOR_MAX, Math.floor(viewport_width * 0.32)));
}

/** The window's inner width, following its resizes. */
export function useViewportWidth(): number {
  const [width, set_width] = useState(() => window.innerWidth);
  useEffect(() => {
    const follow = () => set_width(window.innerWidth);
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, []);
  return width;
}

function clamp(width: number, limit: number): number {
  return Math.max(NAVIGATOR_MIN, Math.min(limit, width));
}

export interface NavigatorDividerProps {
  /** The shown width: the preference, limited by the viewport. */
  width: number;
  limit: number;
  onWidth: (width: number) => void;
}

/** The separator beside the navigator that sets its width by pointer or keys. */
export function NavigatorDivider({ width, limit, onWidth }: NavigatorDividerProps) {
  const drag = useRef<{ x: number; width: number; pointer: number } | null>(null);

  const end = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current || drag.current.pointer !== event.pointerId) return;
    drag.current = null;
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) {
      event.currentTarget.releasePointerCapture(event.pointerId);
    }
  };

  const keys = (event: KeyboardEvent<HTMLDivElement>) => {
    const next: Record<string, number> = {
      ArrowRight: clamp(width + 10, limit),
      ArrowLeft: clamp(width - 10, limit),
      Home: NAVIGATOR_MIN,
      End: limit,
    };
    const target = next[event.key];
    if (target === undefined) return;
    event.preventDefault();
    onWidth(target);
  };

  return (
    <div
      className="navigator-divider"
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize channel navigator"
      aria-valuemin={NAVIGATOR_MIN}
      aria-valuemax={limit}
      aria-valuenow={width}
      tabIndex={0}
      onKeyDown={keys}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        drag.current = { x: event.clientX, width, pointer: event.pointerId };
        event.currentTarget.setPointerCapture?.(event.pointerId);
      }}
      onPointerMove={(event) => {
        const start = drag.current;
        if (!start || start.pointer !== event.pointerId) return;
        onWidth(Math.round(clamp(start.width + event.clientX - start.x, limit)));
      }}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={() => {
        drag.current = null;
      }}
    />
  );
}

/** Takes the place of the navigator and its divider while the navigator is hidden. */
export function NavigatorReopen({ onOpen }: { onOpen: () => void }) {
  return (
    <button type="button" className="navigator-reopen" aria-label="Show channel navigator" onClick={onOpen}>
      {/* WebKit sets a button's own text horizontally whatever its writing mode: the label turns. */}
      <span className="navigator-reopen-label">Channels</span>
    </button>
  );
}
