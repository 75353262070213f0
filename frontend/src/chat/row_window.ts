/** What a scrolling list of rows of one height shows: all in pixels. */
export interface RowViewport {
  /** The height of one row, greater than 0. */
  row: number;
  /** The height of the scroll area's visible part. */
  height: number;
  /** The scroll offset from the first row's top edge (negative above it). */
  offset: number;
}

/** Rows `start` (included) to `end` (excluded). */
export interface RowSpan {
  start: number;
  end: number;
}

/** Until the rows are measured, this many from the top stand in for what the viewport shows. */
export const UNMEASURED_ROWS = 64;

/**
 * The rows of a list of `count` that the viewport shows, with `overscan` more beyond each edge.
 * Without a viewport (nothing measured yet) the first rows stand in. An offset past the end (a
 * roster that shrank, before the browser reports the scroll it clamps) shows the last rows.
 */
export function rows_in_view(count: number, viewport: RowViewport | null, overscan: number): RowSpan {
  if (!viewport) return { start: 0, end: Math.min(count, UNMEASURED_ROWS) };
  const { row, height } = viewport;
  const offset = Math.min(viewport.offset, count * row - height);
  const first = Math.floor(Math.max(0, offset) / row);
  const last = Math.ceil(Math.max(0, offset + height) / row);
  const start = Math.min(count, Math.max(0, first - overscan));
  return { start, end: Math.max(start, Math.min(count, last + overscan)) };
}

/** One row to render: its index, and how many rows right before it are left out. */
export interface PlannedRow {
  index: number;
  skipped: number;
}

/** The rows to render in list order, and how many rows after the last of them are left out. */
export interface RowPlan {
  rows: PlannedRow[];
  after: number;
}

/**
 * The span's rows together with `pinned` ones outside it (a focused row stays while it has the
 * focus), each with the gap before it; pinned indices outside the list are ignored.
 */
export function plan_rows(count: number, span: RowSpan, pinned: readonly number[]): RowPlan {
  const extra = pinned
    .filter((index) => Number.isInteger(index) && index >= 0 && index < count)
    .filter((index) => index < span.start || index >= span.end);
  const indices = [...new Set(extra)].sort((a, b) => a - b);
  const before = indices.filter((index) => index < span.start);
  const after = indices.filter((index) => index >= span.end);
  const order = [...before];
  for (let index = span.start; index < span.end; index += 1) order.push(index);
  order.push(...after);
  let next = 0;
  const rows = order.map((index) => {
    const row = { index, skipped: index - next };
    next = index + 1;
    return row;
  });
  return { rows, after: count - next };
}
