import type { CaseMapping, Line } from "../bridge/types";
import { fold_nick } from "./fold_nick";

/** A [start, end) range of UTF-16 code units. */
export type Range = [number, number];

const LINK = /(?:https?:\/\/|www\.)[^\p{White_Space}]+/giu;
const NICK_CHARACTER = /[A-Za-z0-9[\]\\`_^{}|~-]/;

function is_nick_character(text: string, at: number): boolean {
  return NICK_CHARACTER.test(text.charAt(at));
}

function link_ranges(text: string): Range[] {
  return Array.from(text.matchAll(LINK), (match) => [match.index, match.index + match[0].length]);
}

/**
 * Where the nickname stands as a word of its own in the text, outside links. Hits never overlap:
 * the search resumes after every hit, accepted or not.
 */
export function find_mentions(text: string, nickname: string, mapping: CaseMapping = "ascii"): Range[] {
  if (nickname === "") return [];
  const folded_text = fold_nick(text, mapping);
  const folded_nick = fold_nick(nickname, mapping);
  const links = link_ranges(text);
  const ranges: Range[] = [];
  for (let p = folded_text.indexOf(folded_nick); p !== -1;) {
    const q = p + folded_nick.length;
    const bounded =
      (p === 0 || !is_nick_character(text, p - 1)) && (q === text.length || !is_nick_character(text, q));
    if (bounded && !links.some(([start, end]) => start <= p && p < end)) ranges.push([p, q]);
    p = folded_text.indexOf(folded_nick, q);
  }
  return ranges;
}

/** Someone other than the user named the user's nickname in the text. */
export function is_mention(
  text: string,
  sender: string,
  nickname: string,
  mapping: CaseMapping = "ascii",
): boolean {
  return (
    nickname !== "" &&
    fold_nick(sender, mapping) !== fold_nick(nickname, mapping) &&
    find_mentions(text, nickname, mapping).length > 0
  );
}

export interface UnreadCount {
  lastId: number;
  count: number;
  mentioned: boolean;
}

const COUNTED_KINDS = new Set(["message", "unconfirmed", "error"]);

/**
 * The lines after `seen` that count as unread. Without `seen` the lines already there count as
 * read. Line ids grow, so the walk from the end stops at the first line already seen.
 */
export function count_unread(
  lines: readonly Line[],
  seen: number | undefined,
  nickname: string,
  mapping: CaseMapping,
): UnreadCount {
  const last = lines.at(-1)?.id;
  const base = seen ?? last ?? 0;
  const own = fold_nick(nickname, mapping);
  let count = 0;
  let mentioned = false;
  for (let i = lines.length - 1; i >= 0; i -= 1) {
    const line = lines[i]!;
    if (line.id <= base) break;
    if (line.historical || !COUNTED_KINDS.has(line.kind)) continue;
    if (fold_nick(line.sender, mapping) === own) continue;
    count += 1;
    if (line.kind === "message" && !mentioned) {
      mentioned = is_mention(line.text, line.sender, nickname, mapping);
    }
  }
  return { lastId: last ?? base, count, mentioned };
}
