import type { CaseMapping, Line } from "../bridge/types";
import { find_mentions, is_mention, type Range } from "../shared/mentions";
import { strip_formatting } from "./strip_formatting";

const ACTION_START = "\x01ACTION ";

export interface ShownLine {
  action: boolean;
  /** The body without formatting codes, as it is shown. */
  text: string;
  /** The ranges of the own nickname to mark; empty unless the line is highlighted. */
  mentions: Range[];
}

/** What one transcript line shows: its action form, stripped text and highlighted mentions. */
export function shown_line(
  line: Line,
  in_channel: boolean,
  nickname: string,
  mapping: CaseMapping,
): ShownLine {
  const raw = line.text;
  const action = raw.length > ACTION_START.length && raw.startsWith(ACTION_START) && raw.endsWith("\x01");
  const text = strip_formatting(action ? raw.slice(ACTION_START.length, -1) : raw);
  const highlighted =
    in_channel &&
    line.kind === "message" &&
    !line.historical &&
    is_mention(text, line.sender, nickname, mapping);
  return { action, text, mentions: highlighted ? find_mentions(text, nickname, mapping) : [] };
}
