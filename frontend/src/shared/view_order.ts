import type { Snapshot, View } from "../bridge/types";

const view_number = (view: View) => {
  const number = Number(view.id.slice("view-".length));
  return Number.isFinite(number) ? number : 0;
};

/** The snapshot's views: the Status view first, then ascending by the number after "view-". */
export function view_order(snapshot: Snapshot | undefined): View[] {
  if (!snapshot) return [];
  return Object.values(snapshot.views).sort((a, b) => {
    if (a.kind === "status" || b.kind === "status") {
      return (a.kind === "status" ? 0 : 1) - (b.kind === "status" ? 0 : 1);
    }
    return view_number(a) - view_number(b);
  });
}

/** The same views in the same order, object for object. */
export function same_views(before: readonly View[], after: readonly View[]): boolean {
  return before.length === after.length && before.every((view, i) => view === after[i]);
}
