import { useState } from "react";
import type { CaseMapping } from "../bridge/types";
import { split_prefix } from "../chat/members";
import { fold_nick } from "../shared/fold_nick";

export const NO_AWAY: Record<string, boolean> = {};

/** Whether each away map seen holds anyone away; the intake keeps an unchanged map as the same object. */
const anyone_away = new WeakMap<Record<string, boolean>, boolean>();

function holds_away(all: Record<string, boolean>): boolean {
  let away = anyone_away.get(all);
  if (away === undefined) {
    away = Object.values(all).includes(true);
    anyone_away.set(all, away);
  }
  return away;
}

interface FoldedRoster {
  prefixes: string;
  mapping: CaseMapping;
  names: string[];
}

/**
 * Each roster's nicknames, folded and without their rank symbols, made once per roster object:
 * a change of away states alone (a WHO reply, an away notice) then looks the names up again
 * without splitting and folding thousands of entries in every window.
 */
const folded_rosters = new WeakMap<readonly string[], FoldedRoster>();

function folded_names(members: readonly string[], prefixes: string, mapping: CaseMapping): string[] {
  const held = folded_rosters.get(members);
  if (held?.prefixes === prefixes && held.mapping === mapping) return held.names;
  const names = members.map((entry) => fold_nick(split_prefix(entry, prefixes).nickname, mapping));
  folded_rosters.set(members, { prefixes, mapping, names });
  return names;
}

/** The folded nicknames of the roster's members who are away; `NO_AWAY` when there are none. */
export function away_flags(
  members: readonly string[],
  all: Record<string, boolean>,
  prefixes: string,
  mapping: CaseMapping,
): Record<string, boolean> {
  // Nobody away anywhere: no roster has to be read, however long.
  if (!holds_away(all)) return NO_AWAY;
  let flags = NO_AWAY;
  for (const name of folded_names(members, prefixes, mapping)) {
    if (all[name] !== true) continue;
    if (flags === NO_AWAY) flags = {};
    flags[name] = true;
  }
  return flags;
}

export function same_flags(before: Record<string, boolean>, after: Record<string, boolean>): boolean {
  const keys = Object.keys(after);
  if (keys.length !== Object.keys(before).length) return false;
  return keys.every((key) => before[key] === after[key]);
}

interface Held {
  members: readonly string[];
  all: Record<string, boolean>;
  prefixes: string;
  mapping: CaseMapping;
  flags: Record<string, boolean>;
}

/**
 * The away flags of one roster, kept as the same object while they stay the same: a change of
 * anyone's away state elsewhere, or a part among the others, leaves the member list as it was.
 * Recomputed only when an input changes by identity (the snapshot intake keeps unchanged rosters
 * and away maps as they were); what the last computation gave is held as this component's state.
 */
export function useAwayFlags(
  members: readonly string[],
  all: Record<string, boolean>,
  prefixes: string,
  mapping: CaseMapping,
): Record<string, boolean> {
  const [held, set_held] = useState<Held>(() => ({
    members,
    all,
    prefixes,
    mapping,
    flags: away_flags(members, all, prefixes, mapping),
  }));
  if (
    held.members === members &&
    held.all === all &&
    held.prefixes === prefixes &&
    held.mapping === mapping
  ) {
    return held.flags;
  }
  const fresh = away_flags(members, all, prefixes, mapping);
  const flags = same_flags(held.flags, fresh) ? held.flags : fresh;
  // Storing what this render derived from its inputs: React renders again at once with it.
  set_held({ members, all, prefixes, mapping, flags });
  return flags;
}
