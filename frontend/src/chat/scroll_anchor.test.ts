import { anchored_offset, find_anchor, type LineBox } from "./scroll_anchor";

/** Lines of the given heights from id 10 on, below `padding` pixels of the content's top. */
function layout(heights: number[], padding = 8): LineBox[] {
  let top = padding;
  return heights.map((height, index) => {
    const box = { id: 10 + index, top, bottom: top + height };
    top += height;
    return box;
  });
}

describe("find_anchor", () => {
  const lines = layout([20, 40, 20, 20, 60]);

  it.each<[string, LineBox[], number, { id: number; offset: number } | null]>([
    ["the top, in the padding above the first line", lines, 0, { id: 10, offset: -8 }],
    ["an edge inside a tall line", lines, 45, { id: 11, offset: 17 }],
    ["an edge on a line's bottom: the next line", lines, 28, { id: 11, offset: 0 }],
    ["an edge in the last line", lines, 150, { id: 14, offset: 42 }],
    ["an edge past every line: the last one", lines, 400, { id: 14, offset: 292 }],
    ["no lines", [], 100, null],
  ])("%s", (_, boxes, edge, anchor) => {
    expect(find_anchor(boxes, (box) => box, edge)).toEqual(anchor);
  });

  it("reads a few lines of a long transcript, not each", () => {
    const long = layout(Array.from({ length: 200 }, () => 21));
    const read = new Set<number>();
    const anchor = find_anchor(
      long,
      (box) => {
        read.add(box.id);
        return box;
      },
      3000,
    );
    expect(anchor).toEqual({ id: 152, offset: 3000 - (8 + 142 * 21) });
    expect(read.size).toBeLessThanOrEqual(10);
  });
});

describe("anchored_offset", () => {
  it.each<[string, { id: number; offset: number } | null, Record<number, number>, number]>([
    ["the line in place: the same offset", { id: 12, offset: 5 }, { 12: 300 }, 305],
    ["lines gone above it: it moved up by their height", { id: 12, offset: 5 }, { 12: 180 }, 185],
    ["the line itself gone: the oldest lines", { id: 12, offset: 5 }, { 40: 8 }, 0],
    ["no anchor: the fallback", null, { 12: 300 }, 77],
  ])("%s", (_, anchor, tops, expected) => {
    expect(anchored_offset(anchor, (id) => tops[id], 77)).toBe(expected);
  });
});
