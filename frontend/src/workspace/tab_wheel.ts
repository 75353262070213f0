/** The pixels one wheel line scrolls the tab strip by. */
export const WHEEL_LINE = 40;

/**
 * How far a wheel turn scrolls the tab strip sideways: its vertical turn, in pixels, since the
 * strip scrolls only sideways; none for a turn that is sideways already, which the strip takes by
 * itself. `page` is the strip's visible width, which a page of the wheel scrolls.
 */
export function sideways_scroll(
  turn: { deltaX: number; deltaY: number; deltaMode: number },
  page: number,
): number {
  if (turn.deltaX !== 0 || turn.deltaY === 0) return 0;
  const unit = turn.deltaMode === 1 ? WHEEL_LINE : turn.deltaMode === 2 ? page : 1;
  return turn.deltaY * unit;
}
