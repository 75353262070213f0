import { useEffect, useMemo, useRef, useState } from "react";
import { create_pacer, page_clock, type Clock, type DrawPace } from "../bridge/draw_pace";

/**
 * How often a window that cannot be seen (minimized, behind a maximized window, or covered by a
 * window in front of it) takes what changed in its view: nobody reads it, and every draw costs.
 */
export const HIDDEN_PACE: DrawPace = { per_second: 1, burst: 1 };

/**
 * `value` while `seen`; otherwise `value` as it was at the last draw that `pace` allowed, the
 * latest one drawn at most a period after it came. A window that comes into view shows the latest
 * at once. A timer runs only while a draw waits.
 */
export function usePacedUnlessSeen<T>(
  value: T,
  seen: boolean,
  pace: DrawPace = HIDDEN_PACE,
  clock: Clock = page_clock,
): T {
  const [drawn, set_drawn] = useState(value);
  const [was_seen, set_was_seen] = useState(seen);
  // Going out of view, the window goes on showing what it showed.
  if (seen !== was_seen) {
    set_was_seen(seen);
    if (!seen) set_drawn(() => value);
  }
  const latest = useRef(value);
  const pacer = useMemo(
    () => create_pacer(pace, () => set_drawn(() => latest.current), clock),
    [pace, clock],
  );
  useEffect(() => () => pacer.stop(), [pacer]);
  useEffect(() => {
    latest.current = value;
    if (seen) pacer.stop();
    else if (value !== drawn) pacer.changed();
  }, [value, seen, drawn, pacer]);
  return seen ? value : drawn;
}
