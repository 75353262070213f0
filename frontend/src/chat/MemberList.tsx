import { memo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from "react";
import type { CaseMapping, Theme } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import { fold_nick } from "../shared/fold_nick";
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

interface MemberRowProps {
  entry: string;
  prefix: string;
  name: string;
  away: boolean;
  /** The nickname folds to the own one. */
  own: boolean;
  /** The nickname is the own one exactly. */
  you: boolean;
  selected: boolean;
  onSelect: (entry: string) => void;
  onQuery: (nickname: string) => void;
  onContext: OpenContext;
}

// One member; memoised so that a roster change re-renders only the rows whose member changed.
const MemberRow = memo(function MemberRow({
  entry,
  prefix,
  name,
  away,
  own,
  you,
  selected,
  onSelect,
  onQuery,
  onContext,
}: MemberRowProps) {
  const rank = prefix ? ` — channel rank ${prefix}` : "";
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
    <li>
      <button
        type="button"
        title={`${name}${rank}${away ? " — Away" : ""}`}
        data-away={away ? "true" : undefined}
        className={selected ? "selected-member" : undefined}
        onClick={() => onSelect(entry)}
        onDoubleClick={() => onQuery(name)}
        onKeyDown={keys}
        onContextMenu={context}
      >
        <span className="member-status">
          <span
            className={`member-presence ${away ? "away" : "online"}`}
            role="img"
            aria-label={away ? "Away" : "Online"}
          />
          {prefix && <span className="rank privileged">{prefix}</span>}
        </span>
        <span className={`member-name${own ? " self-member" : ""}`} dir="auto">
          {name}
        </span>
        {away && <small className="away-indicator">Away</small>}
        {you && <small> you</small>}
      </button>
    </li>
  );
});

interface MemberListProps {
  members: string[];
  joined: boolean;
  nickname: string;
  prefixes: string;
  mapping: CaseMapping;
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
  const keys = new Map<string, number>();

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
            const folded = fold_nick(member.nickname, mapping);
            // Keyed by the folded nickname, so that a member whose rank changes keeps its row (and
            // its focus); a later entry that folds the same counts on, so every key is unique.
            const seen = (keys.get(folded) ?? 0) + 1;
            keys.set(folded, seen);
            return (
              <MemberRow
                key={seen === 1 ? folded : `${folded}\u0000${seen}`}
                entry={entry}
                prefix={member.prefix}
                name={member.nickname}
                away={member.away}
                own={folded === own}
                you={member.nickname === nickname}
                selected={selected === entry}
                onSelect={set_selected}
                onQuery={onQuery}
                onContext={onContext}
              />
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
