import type { Line } from "../bridge/types";
import { make_line } from "../test/fixtures";
import { chunks, CHUNK_LINES, create_chunker } from "./transcript_chunks";

const run = (from: number, to: number): Line[] =>
  Array.from({ length: to - from }, (_, i) => make_line(from + i));

describe("chunks", () => {
  it("blocks consecutive ids by their block number, and renames a block that ids out of order repeat", () => {
    const lines = [...run(CHUNK_LINES - 2, CHUNK_LINES + 1), make_line(3)];
    expect(chunks(lines).map((chunk) => [chunk.key, chunk.lines.map((line) => line.id)])).toEqual([
      ["0", [CHUNK_LINES - 2, CHUNK_LINES - 1]],
      ["1", [CHUNK_LINES]],
      ["0+", [3]],
    ]);
  });

  it("hands on a block whose lines are the same objects, and a fresh one where a line joined, left or changed", () => {
    const lines = run(0, 3 * CHUNK_LINES - 5);
    const before = chunks(lines);
    const changed = { ...lines[CHUNK_LINES + 1]!, text: "edited" };
    const after = chunks(
      [
        ...lines.slice(1, CHUNK_LINES + 1),
        changed,
        ...lines.slice(CHUNK_LINES + 2),
        make_line(3 * CHUNK_LINES),
      ],
      before,
    );
    expect(after.map((chunk) => chunk.key)).toEqual(["0", "1", "2", "3"]);
    // The first block lost a line, the second has a changed one, the third is untouched.
    expect(after.map((chunk, i) => chunk === before[i])).toEqual([false, false, true, false]);
    expect(after[0]!.lines).toEqual(lines.slice(1, CHUNK_LINES));
    expect(after[1]!.lines[1]).toBe(changed);
    const again = chunks(
      after.flatMap((chunk) => chunk.lines),
      after,
    );
    expect(again.map((chunk, i) => chunk === after[i])).toEqual([true, true, true, true]);
  });

  it("takes a block of the same key but other lines afresh", () => {
    const before = chunks([make_line(1), make_line(2)]);
    const after = chunks([make_line(1), make_line(2)], before);
    expect(after[0]).not.toBe(before[0]);
    expect(after[0]!.lines.map((line) => line.id)).toEqual([1, 2]);
  });
});

describe("create_chunker", () => {
  it("keeps, while a flood grows the last block, every full block it gave before", () => {
    const chunked = create_chunker();
    const lines = run(0, 2 * CHUNK_LINES + 3);
    const first = chunked(lines);
    const second = chunked([...lines, make_line(2 * CHUNK_LINES + 3)]);
    expect(second[0]).toBe(first[0]);
    expect(second[1]).toBe(first[1]);
    expect(second[2]).not.toBe(first[2]);
    expect(second[2]!.lines.map((line) => line.id)).toEqual(
      run(2 * CHUNK_LINES, 2 * CHUNK_LINES + 4).map((line) => line.id),
    );
  });
});
