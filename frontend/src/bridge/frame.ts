import type { Snapshot, View } from "./types";

// Fields that no frame shows: the revision, which every snapshot moves on, and the two that the
// page never reads.
const UNSHOWN = new Set<string>(["revision", "pings", "confirmed_nickname"]);

/** Whether the two copies of a view differ in nothing but their lines. */
export function same_but_lines(before: View, after: View): boolean {
  if (before === after) return true;
  for (const key of Object.keys(after) as (keyof View)[]) {
    if (key !== "lines" && before[key] !== after[key]) return false;
  }
  return true;
}

/**
 * Whether `after` shows the same desktop frame as `before`: everything but the transcripts, which
 * each window takes from the snapshot itself. The snapshot intake keeps every unchanged part as the
 * same object, so identity tells a change.
 */
export function same_frame(before: Snapshot | undefined, after: Snapshot | undefined): boolean {
  if (before === after) return true;
  if (before === undefined || after === undefined) return false;
  for (const key of Object.keys(after) as (keyof Snapshot)[]) {
    if (key === "views" || UNSHOWN.has(key)) continue;
    if (before[key] !== after[key]) return false;
  }
  if (before.views === after.views) return true;
  const keys = Object.keys(after.views);
  if (keys.length !== Object.keys(before.views).length) return false;
  return keys.every((key) => {
    const was = before.views[key];
    return was !== undefined && same_but_lines(was, after.views[key]!);
  });
}

/** The view with this id, or undefined. */
export function view_by_id(snapshot: Snapshot | undefined, id: string): View | undefined {
  if (!snapshot) return undefined;
  for (const view of Object.values(snapshot.views)) if (view.id === id) return view;
  return undefined;
}
