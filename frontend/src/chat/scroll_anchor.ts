/**
 * A reader's place in a transcript scrolled back: the line at the top edge of the visible part and
 * how far that edge lies below the line's top. Lines that arrive below it or leave the kept
 * history above it then move neither the line nor the edge.
 */
export interface ScrollAnchor {
  id: number;
  offset: number;
}

/** One line as laid out: its top and bottom edge from the top of the scrolled content. */
export interface LineBox {
  id: number;
  top: number;
  bottom: number;
}

/**
 * The anchor for a scroll offset `edge` over `lines` in layout order, laid out as `box` tells (it
 * may measure, so only the lines that the search visits are read): the first line whose bottom
 * edge lies below the edge. Past the last line, the last one; none without lines.
 */
export function find_anchor<T>(
  lines: readonly T[],
  box: (line: T) => LineBox,
  edge: number,
): ScrollAnchor | null {
  let low = 0;
  let high = lines.length - 1;
  while (low < high) {
    const middle = Math.floor((low + high) / 2);
    const line = lines[middle];
    if (line !== undefined && box(line).bottom > edge) high = middle;
    else low = middle + 1;
  }
  const line = lines[low];
  if (line === undefined) return null;
  const { id, top } = box(line);
  return { id, offset: edge - top };
}

/**
 * The scroll offset that puts the anchor back: its line's top (from `top_of`, undefined once the
 * line is gone) plus its offset. A line gone from the kept history leaves the oldest lines at the
 * top; without an anchor, `fallback`.
 */
export function anchored_offset(
  anchor: ScrollAnchor | null,
  top_of: (id: number) => number | undefined,
  fallback: number,
): number {
  if (!anchor) return fallback;
  const top = top_of(anchor.id);
  return top === undefined ? 0 : top + anchor.offset;
}
