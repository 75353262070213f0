import type { Line, View } from "../bridge/types";
import { strip_formatting } from "../chat/strip_formatting";
import { iso_instant } from "../shared/receive_time";

// eslint-disable-next-line no-control-regex -- control characters are what it removes
const CONTROL = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

/** Formatting and control characters out (tab and line feed stay), then cut to `limit` code units. */
function clean(text: string, limit: number): string {
  return strip_formatting(text).replace(CONTROL, "").slice(0, limit);
}

const REPORTABLE_KINDS = new Set(["message", "notice", "unconfirmed"]);

/** The lines of a view that a report may quote, in transcript order. */
export function reportable_lines(view: View): Line[] {
  return view.lines.filter((line) => REPORTABLE_KINDS.has(line.kind));
}

export function is_private_view(view: View): boolean {
  return view.kind === "query" || view.kind === "archive";
}

/** The plain text of a locally prepared report on one message. */
export function build_report_text(view: View, line: Line, note: string): string {
  return [
    "Quorvel — locally prepared report (NOT SENT)",
    "Nickname identifies a nickname, not a verified person.",
    `Conversation: ${clean(view.name, 100)}${is_private_view(view) ? " (private)" : ""}`,
    // A time outside the calendar's range is shown as it came.
    `Local receive time: ${iso_instant(line.received_at) ?? String(line.received_at)}`,
    `Nickname: ${clean(line.sender, 100)}`,
    "Selected message:",
    clean(line.text, 4096),
    "Your note:",
    clean(note, 1000),
    "Only the selected message is included. No automatic delivery or surrounding transcript.",
  ].join("\n");
}
