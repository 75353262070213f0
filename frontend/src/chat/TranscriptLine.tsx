import { memo, type MouseEvent, type ReactNode } from "react";
import type { CaseMapping, Line } from "../bridge/types";
import type { ContextMenuKind } from "../shared/context_menu";
import { nick_color } from "./nick_color";
import { iso_instant, local_clock } from "../shared/receive_time";
import { shown_line } from "./render_line";

export type OpenContext = (x: number, y: number, kind: ContextMenuKind, target?: string, line?: Line) => void;

/** What every line of a transcript is drawn with, besides the line itself. */
export interface LineSettings {
  in_channel: boolean;
  nickname: string;
  mapping: CaseMapping;
  timestamps: boolean;
  colored_nicks: boolean;
  onContext: OpenContext;
}

interface TranscriptLineProps extends LineSettings {
  line: Line;
}

const MENU_KINDS = new Set(["message", "notice", "unconfirmed"]);

function marked(text: string, ranges: [number, number][]): ReactNode {
  if (ranges.length === 0) return text;
  const parts: ReactNode[] = [];
  let at = 0;
  for (const [start, end] of ranges) {
    if (start > at) parts.push(text.slice(at, start));
    parts.push(
      <mark key={start} className="nickname-mention">
        {text.slice(start, end)}
      </mark>,
    );
    at = end;
  }
  if (at < text.length) parts.push(text.slice(at));
  return parts;
}

function TranscriptLineView({
  line,
  in_channel,
  nickname,
  mapping,
  timestamps,
  colored_nicks,
  onContext,
}: TranscriptLineProps) {
  const shown = shown_line(line, in_channel, nickname, mapping);
  const highlighted = shown.mentions.length > 0;
  // The sender and the text are the server's: each is isolated, so that a direction override
  // inside one cannot reorder the brackets, the other or the annotation.
  const name = <bdi>{line.sender}</bdi>;
  const sender = shown.action ? (
    <>* {name}</>
  ) : line.kind === "message" || line.kind === "unconfirmed" ? (
    <>‹{name}›</>
  ) : (
    name
  );
  const context = MENU_KINDS.has(line.kind)
    ? (event: MouseEvent) => {
        event.preventDefault();
        event.stopPropagation();
        onContext(event.clientX, event.clientY, "message", line.sender, line);
      }
    : undefined;
  return (
    <p
      className={`line ${line.kind}${highlighted ? " mentioned-message" : ""}`}
      data-line-id={line.id}
      onContextMenu={context}
    >
      {timestamps && (
        <time
          className="time"
          title="Local receive time"
          dateTime={iso_instant(line.received_at) ?? undefined}
        >
          {local_clock(line.received_at)}
        </time>
      )}
      <b style={colored_nicks ? { color: nick_color(line.sender) } : undefined}>{sender}</b>{" "}
      <bdi>{marked(shown.text, shown.mentions)}</bdi>
      {line.kind === "unconfirmed" && <small> (sent, unconfirmed)</small>}
    </p>
  );
}

// The snapshot intake keeps an unchanged line as the same object, so identity tells a change.
export const TranscriptLine = memo(TranscriptLineView);
