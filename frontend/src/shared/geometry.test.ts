import { clamp_rect, tile_grid } from "./geometry";

describe("clamp_rect", () => {
  it.each([
    [
      "inside stays",
      { x: 10, y: 20, width: 300, height: 200 },
      1000,
      600,
      { x: 10, y: 20, width: 300, height: 200 },
    ],
    [
      "dragged out right and down comes back",
      { x: 900, y: 700, width: 300, height: 200 },
      1000,
      600,
      { x: 700, y: 400, width: 300, height: 200 },
    ],
    [
      "negative position goes to 0",
      { x: -50, y: -1, width: 300, height: 200 },
      1000,
      600,
      { x: 0, y: 0, width: 300, height: 200 },
    ],
    [
      "too large shrinks to the workspace",
      { x: 5, y: 5, width: 2000, height: 900 },
      1000,
      600,
      { x: 0, y: 0, width: 1000, height: 600 },
    ],
    [
      "below the minimum grows",
      { x: 0, y: 0, width: 100, height: 50 },
      1000,
      600,
      { x: 0, y: 0, width: 280, height: 180 },
    ],
    [
      "tiny workspace keeps 280 × 180 at 0, 0",
      { x: 40, y: 30, width: 500, height: 400 },
      200,
      100,
      { x: 0, y: 0, width: 280, height: 180 },
    ],
    [
      "halves round upward",
      { x: 10.5, y: -0.5, width: 300.5, height: 200.4 },
      1000,
      600,
      { x: 11, y: 0, width: 301, height: 200 },
    ],
    // The position limit uses the unrounded width: 1000 - 300.6 = 699.4, which rounds to 699.
    [
      "limits use the unrounded size",
      { x: 900, y: 0, width: 300.6, height: 200 },
      1000,
      600,
      { x: 699, y: 0, width: 301, height: 200 },
    ],
  ])("%s", (_, rect, width, height, expected) => {
    expect(clamp_rect(rect, width, height)).toEqual(expected);
  });

  it("keeps every other field", () => {
    const clamped = clamp_rect({ x: 0, y: 0, width: 1, height: 1, mode: "normal", z: 7 }, 500, 500);
    expect(clamped).toMatchObject({ mode: "normal", z: 7, width: 280, height: 180 });
  });
});

describe("tile_grid", () => {
  it.each<[number, number, number, { cols: number; rows: number } | null]>([
    [7, 1000, 600, { cols: 3, rows: 3 }],
    [9, 1000, 600, { cols: 3, rows: 3 }],
    [10, 1000, 600, null],
    [1, 1000, 600, { cols: 1, rows: 1 }],
    [2, 500, 300, null],
    [1, 500, 300, { cols: 1, rows: 1 }],
    [0, 1000, 600, null],
    [1, 279, 600, null],
    [1, 600, 179, null],
    // Few rows force more columns than the square root: 6 windows in one row of 6.
    [6, 1700, 200, { cols: 6, rows: 1 }],
    [5, 1700, 400, { cols: 3, rows: 2 }],
  ])("%i windows in %i × %i", (count, width, height, expected) => {
    expect(tile_grid(count, width, height)).toEqual(expected);
  });
});
