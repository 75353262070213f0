import type { Snapshot, View } from "../bridge/types";

const view_number = (view: View) => {
  const number = Number(view.id.slice("view-".length));
  return Number.isFinite(number) ? number : 0;
};

/** A snapshot's views: the Status view first, then ascending by the number after "view-". */
export function view_order(views: Snapshot["views"] | undefined): View[] {
  if (!views) return [];
  return Object.values(views).sort((a, b) => {
    if (a.kind === "status" || b.kind === "status") {
      return (a.kind === "status" ? 0 : 1) - (b.kind === "status" ? 0 : 1);
    }
    return view_number(a) - view_number(b);
  });
}
