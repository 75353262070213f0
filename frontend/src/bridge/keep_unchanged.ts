/**
 * The fresh value with every part that equals the previous value's counterpart replaced by that
 * counterpart; the previous value itself when the whole is equal. Both are JSON values; `after`,
 * freshly parsed and not yet shared, is changed in place, `before` never.
 *
 * Every snapshot is a complete fresh copy of the session's state. Handing the page the previous
 * objects wherever nothing changed lets a component that compares by identity skip its work, and
 * leaves the fresh copies as short-lived garbage instead of keeping a new set alive each time.
 */
export function keep_unchanged<T>(before: T | undefined, after: T): T {
  return before === undefined ? after : (kept(before, after) as T);
}

function kept(before: unknown, after: unknown): unknown {
  if (before === after || typeof before !== "object" || typeof after !== "object") return after;
  if (before === null || after === null) return after;
  if (Array.isArray(after)) return Array.isArray(before) ? kept_items(before, after) : after;
  if (Array.isArray(before)) return after;
  return kept_fields(before as Record<string, unknown>, after as Record<string, unknown>);
}

function kept_fields(before: Record<string, unknown>, after: Record<string, unknown>): unknown {
  const keys = Object.keys(after);
  let same = keys.length === Object.keys(before).length;
  for (const key of keys) {
    if (!Object.hasOwn(before, key)) {
      same = false;
      continue;
    }
    const value = kept(before[key], after[key]);
    if (value !== after[key]) after[key] = value;
    if (value !== before[key]) same = false;
  }
  return same ? before : after;
}

const id_of = (item: unknown): unknown =>
  typeof item === "object" && item !== null && !Array.isArray(item)
    ? (item as Record<string, unknown>).id
    : undefined;

function kept_items(before: unknown[], after: unknown[]): unknown {
  let same = before.length === after.length;
  // Items with an id (transcript lines) are matched from the one that carries the first fresh
  // item's id: old lines leave at the start while new ones join at the end.
  let offset = 0;
  const first = id_of(after[0]);
  if (first !== undefined) {
    const at = before.findIndex((item) => id_of(item) === first);
    if (at > 0) offset = at;
  }
  for (let i = 0; i < after.length; i += 1) {
    const index = i + offset;
    const value = index < before.length ? kept(before[index], after[i]) : after[i];
    if (value !== after[i]) after[i] = value;
    if (value !== before[i]) same = false;
  }
  return same ? before : after;
}
