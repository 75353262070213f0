import type { CaseMapping, DirectoryEntry } from "../bridge/types";
import { channel_display_name } from "../channels/names";
import { trim_white_space } from "../channels/text";
import { fold_nick } from "../shared/fold_nick";

export interface DirectorySort {
  field: "name" | "members";
  descending: boolean;
}

function compare_units(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The entries whose name or display name holds the query, sorted; ties go by name ascending. */
export function filter_directory(
  entries: readonly DirectoryEntry[],
  query: string,
  sort: DirectorySort,
  mapping: CaseMapping,
): DirectoryEntry[] {
  const q = fold_nick(trim_white_space(query), mapping);
  const rows = entries
    .filter(
      (entry) =>
        q === "" ||
        fold_nick(entry.name, mapping).includes(q) ||
        fold_nick(channel_display_name(entry.name), mapping).includes(q),
    )
    .map((entry) => ({ entry, folded: fold_nick(entry.name, mapping) }));
  rows.sort((a, b) => {
    const by_name = compare_units(a.folded, b.folded);
    const first = sort.field === "members" ? a.entry.members - b.entry.members : by_name;
    if (first !== 0) return sort.descending ? -first : first;
    return by_name;
  });
  return rows.map((row) => row.entry);
}
