import { plan_rows, rows_in_view, UNMEASURED_ROWS, type RowViewport } from "./row_window";

describe("rows_in_view", () => {
  const view = (offset: number, height = 100, row = 10): RowViewport => ({ row, height, offset });

  it.each<[string, number, RowViewport | null, number, { start: number; end: number }]>([
    ["the top, with overscan below only", 1000, view(0), 2, { start: 0, end: 12 }],
    ["a part row at each edge", 1000, view(95), 2, { start: 7, end: 22 }],
    ["an offset on a row's edge", 1000, view(100), 0, { start: 10, end: 20 }],
    ["the end, with overscan above only", 1000, view(9900), 2, { start: 988, end: 1000 }],
    ["an offset past the end: the last rows", 1000, view(20_000), 2, { start: 988, end: 1000 }],
    ["an offset past the end of fewer rows than fit", 3, view(500), 2, { start: 0, end: 3 }],
    ["the padding above the first row", 1000, view(-8), 0, { start: 0, end: 10 }],
    ["fewer rows than fit", 3, view(0), 2, { start: 0, end: 3 }],
    ["no rows", 0, view(0), 2, { start: 0, end: 0 }],
    ["rows of a fractional height", 1000, view(310, 62, 31.2), 0, { start: 9, end: 12 }],
    ["nothing measured: the first rows", 1000, null, 2, { start: 0, end: UNMEASURED_ROWS }],
    ["nothing measured, a short roster", 5, null, 2, { start: 0, end: 5 }],
  ])("%s", (_, count, viewport, overscan, span) => {
    expect(rows_in_view(count, viewport, overscan)).toEqual(span);
  });

  it("reaches the last row at the largest offset a scroll area allows", () => {
    // 4,001 rows of 31px in a 400px area with 8px of padding above the first row.
    const count = 4001;
    const largest = count * 31 + 16 - 400;
    const span = rows_in_view(count, view(largest - 8, 400, 31), 4);
    expect(span.end).toBe(count);
    expect(span.start).toBeGreaterThan(count - 20);
  });
});

describe("plan_rows", () => {
  it.each<[string, number, { start: number; end: number }, number[], { rows: number[][]; after: number }]>([
    [
      "a span from the top",
      10,
      { start: 0, end: 3 },
      [],
      {
        rows: [
          [0, 0],
          [1, 0],
          [2, 0],
        ],
        after: 7,
      },
    ],
    [
      "a span amid the list",
      10,
      { start: 4, end: 6 },
      [],
      {
        rows: [
          [4, 4],
          [5, 0],
        ],
        after: 4,
      },
    ],
    [
      "a span to the end",
      10,
      { start: 8, end: 10 },
      [],
      {
        rows: [
          [8, 8],
          [9, 0],
        ],
        after: 0,
      },
    ],
    ["an empty list", 0, { start: 0, end: 0 }, [], { rows: [], after: 0 }],
    [
      "a pinned row above and one below the span",
      10,
      { start: 4, end: 6 },
      [8, 1],
      {
        rows: [
          [1, 1],
          [4, 2],
          [5, 0],
          [8, 2],
        ],
        after: 1,
      },
    ],
    [
      "pinned rows inside the span, twice, or outside the list",
      10,
      { start: 4, end: 6 },
      [5, 9, 9, -1, 10],
      {
        rows: [
          [4, 4],
          [5, 0],
          [9, 3],
        ],
        after: 0,
      },
    ],
    [
      "a pinned row next to the span",
      10,
      { start: 4, end: 6 },
      [6],
      {
        rows: [
          [4, 4],
          [5, 0],
          [6, 0],
        ],
        after: 3,
      },
    ],
  ])("%s", (_, count, span, pinned, { rows, after }) => {
    const plan = plan_rows(count, span, pinned);
    expect(plan.rows.map((row) => [row.index, row.skipped])).toEqual(rows);
    expect(plan.after).toBe(after);
  });
});
