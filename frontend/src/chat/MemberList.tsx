import { memo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import type { CaseMapping, Theme } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import { fold_nick } from "../workspace/fold_nick";
import { split_member } from "./members";
import type { OpenContext } from "./TranscriptLine";

interface MemberDividerProps {
  member_width: number;
  theme: Theme;
  list: () => HTMLElement | null;
  onMemberWidth: (width: number) => void;
}

/** The separator between transcript and member list; the list is on the right. */
export function MemberDivider({ member_width, theme, list, onMemberWidth }: MemberDividerProps) {
  const drag = useRef<{ x: number; width: number; factor: number } | null>(null);

  const keys = (event: KeyboardEvent) => {
    if (event.key === "ArrowLeft") onMemberWidth(member_width + 10);
    else if (event.key === "ArrowRight") onMemberWidth(member_width - 10);
    else return;
    event.preventDefault();
  };

  const press = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    let width = member_width;
    let factor = 1;
    if (theme === "classic") {
      width = list()?.getBoundingClientRect().width ?? member_width;
      const read = Number.parseFloat(
        getComputedStyle(event.currentTarget).getPropertyValue("--classic-member-factor"),
      );
      factor = Number.isFinite(read) && read !== 0 ? read : 1;
    }
    drag.current = { x: event.clientX, width, factor };
    event.currentTarget.setPointerCapture?.(event.pointerId);
    event.preventDefault();
  };

  const move = (event: PointerEvent) => {
    const start = drag.current;
    if (start) onMemberWidth((start.width + start.x - event.clientX) / start.factor);
  };

  const end = () => {
    drag.current = null;
  };

  return (
    <div
      className="member-divider"
      role="separator"
      aria-label="Resize member list"
      aria-orientation="vertical"
      aria-valuemin={120}
      aria-valuemax={360}
      aria-valuenow={member_width}
      tabIndex={0}
      onKeyDown={keys}
      onPointerDown={press}
      onPointerMove={move}
      onPointerUp={end}
      onPointerCancel={end}
    />
  );
}

interface MemberListProps {
  members: string[];
  joined: boolean;
  nickname: string;
  prefixes: string;
  mapping: CaseMapping | string;
  awayNicks: Record<string, boolean>;
  onQuery: (nickname: string) => void;
  onContext: OpenContext;
  list_ref: (element: HTMLElement | null) => void;
}

function MemberListView({
  members,
  joined,
  nickname,
  prefixes,
  mapping,
  awayNicks,
  onQuery,
  onContext,
  list_ref,
}: MemberListProps) {
  const [selected, set_selected] = useState<string | null>(null);
  const own = fold_nick(nickname, mapping);

  return (
    <aside aria-label="Channel members" ref={list_ref}>
      <div className="members-heading">
        <PixelIcon name="nick" />
        Members ({joined ? members.length : "—"})
      </div>
      {members.length === 0 ? (
        <p className="member-empty">{joined ? "Waiting for server roster…" : "No active roster"}</p>
      ) : (
        <ul>
          {members.map((entry) => {
            const member = split_member(entry, prefixes, awayNicks, mapping);
            const name = member.nickname;
            const rank = member.prefix ? ` — channel rank ${member.prefix}` : "";
            const title = `${name}${rank}${member.away ? " — Away" : ""}`;
            const keys = (event: KeyboardEvent<HTMLButtonElement>) => {
              if (event.key === "Enter") {
                event.preventDefault();
                onQuery(name);
              } else if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
                event.preventDefault();
                const box = event.currentTarget.getBoundingClientRect();
                onContext(box.left + 20, box.top + 12, "member", name);
              }
            };
            const context = (event: MouseEvent) => {
              event.preventDefault();
              onContext(event.clientX, event.clientY, "member", name);
            };
            return (
              <li key={entry}>
                <button
                  type="button"
                  title={title}
                  data-away={member.away ? "true" : undefined}
                  className={selected === entry ? "selected-member" : undefined}
                  onClick={() => set_selected(entry)}
                  onDoubleClick={() => onQuery(name)}
                  onKeyDown={keys}
                  onContextMenu={context}
                >
                  <span className="member-status">
                    <span
                      className={`member-presence ${member.away ? "away" : "online"}`}
                      role="img"
                      aria-label={member.away ? "Away" : "Online"}
                    />
                    {member.prefix && <span className="rank privileged">{member.prefix}</span>}
                  </span>
                  <span className={`member-name${fold_nick(name, mapping) === own ? " self-member" : ""}`}>
                    {name}
                  </span>
                  {member.away && <small className="away-indicator">Away</small>}
                  {name === nickname && <small> you</small>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p className="member-hint">
        Double-click to talk
        <br />
        Right-click for actions
      </p>
    </aside>
  );
}

function same_members(before: string[], after: string[]): boolean {
  if (before === after) return true;
  if (before.length !== after.length) return false;
  for (let i = 0; i < before.length; i += 1) if (before[i] !== after[i]) return false;
  return true;
}

// A snapshot carries a fresh copy of every roster; an unchanged one renders nothing new.
export const MemberList = memo(
  MemberListView,
  (before, after) =>
    same_members(before.members, after.members) &&
    before.awayNicks === after.awayNicks &&
    before.joined === after.joined &&
    before.nickname === after.nickname &&
    before.prefixes === after.prefixes &&
    before.mapping === after.mapping &&
    before.onQuery === after.onQuery &&
    before.onContext === after.onContext &&
    before.list_ref === after.list_ref,
);
