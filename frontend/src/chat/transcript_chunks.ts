import type { Line } from "../bridge/types";

/** Lines per block of the transcript; see `chunks`. */
export const CHUNK_LINES = 25;

export interface Chunk {
  key: string;
  lines: readonly Line[];
}

/**
 * The lines in blocks of consecutive ids. Dropping the oldest lines then moves a few blocks, not
 * every line after them, which the web view lays out again one by one (milliseconds per snapshot
 * in a flooded channel). A block keeps its key while lines leave or join it. A block of
 * `previous` whose lines are the same objects in the same order is handed on as it was, so that a
 * block drawn by identity is passed over while a flood adds lines to the last one.
 */
export function chunks(lines: readonly Line[], previous: readonly Chunk[] = []): Chunk[] {
  const out: { key: string; lines: Line[] }[] = [];
  const used = new Set<string>();
  let bucket = Number.NaN;
  for (const line of lines) {
    const at = Math.floor(line.id / CHUNK_LINES);
    const last = out.at(-1);
    if (last && at === bucket) {
      last.lines.push(line);
      continue;
    }
    bucket = at;
    let key = String(at);
    // Ids out of order would repeat a block's key.
    while (used.has(key)) key += "+";
    used.add(key);
    out.push({ key, lines: [line] });
  }
  if (previous.length === 0) return out;
  const before = new Map(previous.map((chunk) => [chunk.key, chunk]));
  return out.map((chunk) => {
    const old = before.get(chunk.key);
    return old !== undefined && same_lines(old.lines, chunk.lines) ? old : chunk;
  });
}

function same_lines(before: readonly Line[], after: readonly Line[]): boolean {
  return before.length === after.length && before.every((line, i) => line === after[i]);
}

/** `chunks` that remembers the blocks it gave last and hands on the unchanged ones among them. */
export function create_chunker(): (lines: readonly Line[]) => Chunk[] {
  let given: Chunk[] = [];
  return (lines) => {
    given = chunks(lines, given);
    return given;
  };
}
