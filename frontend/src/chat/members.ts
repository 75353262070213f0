import type { CaseMapping } from "../bridge/types";
import { fold_nick } from "../shared/fold_nick";
import { PREFERENCE_RANGES } from "../shared/preference_ranges";

export interface Member {
  /** The leading run of rank symbols, possibly empty. */
  prefix: string;
  nickname: string;
  away: boolean;
}

/** Splits a member entry into its rank prefix, the leading run of `prefixes`, and nickname. */
export function split_prefix(entry: string, prefixes: string): Omit<Member, "away"> {
  let at = 0;
  while (at < entry.length && prefixes.includes(entry.charAt(at))) at += 1;
  return { prefix: entry.slice(0, at), nickname: entry.slice(at) };
}

/** Splits a member entry into its rank prefix and nickname, and looks up the away state. */
export function split_member(
  entry: string,
  prefixes: string,
  away_nicks: Record<string, boolean>,
  mapping: CaseMapping,
): Member {
  const { prefix, nickname } = split_prefix(entry, prefixes);
  return { prefix, nickname, away: away_nicks[fold_nick(nickname, mapping)] === true };
}

/** A member entry's tooltip: the nickname, then its rank and whether the member is away. */
export function member_tooltip({ prefix, nickname, away }: Member): string {
  return `${nickname}${prefix ? ` — channel rank ${prefix}` : ""}${away ? " — Away" : ""}`;
}

/** The member width preference kept within its range. */
export function clamp_member_width(width: number): number {
  const [low, high] = PREFERENCE_RANGES.member_width;
  return Math.round(Math.min(high, Math.max(low, width)));
}
