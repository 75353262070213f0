import {
  memo,
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type FocusEvent,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from "react";
import { flushSync } from "react-dom";
import type { CaseMapping, Theme } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import { fold_nick } from "../shared/fold_nick";
import { member_tooltip, split_member, split_prefix } from "./members";
import { plan_rows, rows_in_view } from "./row_window";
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
  /** The row carries its tooltip: not while the list's rows moved under a still pointer. */
  tooltip: boolean;
  /** The row's place in the roster, from 1. */
  position: number;
  size: number;
  /** The height of the rows left out right before this one, in pixels. */
  gap: number;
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
  tooltip,
  position,
  size,
  gap,
  onSelect,
  onQuery,
  onContext,
}: MemberRowProps) {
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
    <li aria-posinset={position} aria-setsize={size} style={gap > 0 ? { marginTop: gap } : undefined}>
      <button
        type="button"
        title={tooltip ? member_tooltip({ prefix, nickname: name, away }) : undefined}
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

// Rows drawn beyond each edge of the visible part: Tab onto one of them scrolls it into view, and
// the list draws the next ones before the following Tab.
const OVERSCAN = 4;

/** The rows' measured height and the visible part of the scroll area, in pixels. */
interface ListMetrics {
  row: number;
  height: number;
  /** The list's top padding: the first row's distance from the scroll origin. */
  inset: number;
}

/** The focused row: its folded nickname, and its index when it took the focus. */
interface FocusedRow {
  key: string;
  index: number;
}

/** The pointer over the list: where it last moved, and the tooltip of the row it moved on. */
interface PointerSpot {
  x: number;
  y: number;
  tooltip: string | null;
}

/** Where the focused member is now: at its last index unless the roster moved it. */
function focused_index(members: string[], focused: FocusedRow, prefixes: string, mapping: CaseMapping) {
  const key = (entry: string) => fold_nick(split_prefix(entry, prefixes).nickname, mapping);
  const at = members[focused.index];
  if (at !== undefined && key(at) === focused.key) return focused.index;
  return members.findIndex((entry) => key(entry) === focused.key);
}

/**
 * Measures the list as it is laid out: the height of its first row and the visible part. A list
 * without a box (its window hidden) keeps what was measured last.
 */
function measure(list: HTMLUListElement, previous: ListMetrics | null): ListMetrics | null {
  const row = list.querySelector("li")?.getBoundingClientRect().height ?? 0;
  const height = list.clientHeight;
  if (row <= 0 || height <= 0) return previous;
  const inset = Number.parseFloat(getComputedStyle(list).paddingTop) || 0;
  if (previous && previous.row === row && previous.height === height && previous.inset === inset) {
    return previous;
  }
  return { row, height, inset };
}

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
  /** A context menu of the window is up: the rows carry no tooltips, which would cover it. */
  menu_open: boolean;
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
  menu_open,
}: MemberListProps) {
  const [selected, set_selected] = useState<string | null>(null);
  const [focused, set_focused] = useState<FocusedRow | null>(null);
  // The row that Tab or Shift+Tab moves the focus to, drawn until it has it.
  const [reaching, set_reaching] = useState<number | null>(null);
  const [metrics, set_metrics] = useState<ListMetrics | null>(null);
  const [scroll_top, set_scroll_top] = useState(0);
  const list = useRef<HTMLUListElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const watched_row = useRef<Element | null>(null);
  const pointer = useRef<PointerSpot | null>(null);
  // The roster changed under a still pointer, so the browser's hover and tooltip, which follow
  // only the pointer's moves, belong to a row that now shows another member: both are off until
  // the pointer moves.
  const [hover_stale, set_hover_stale] = useState(false);

  // The list's box and one row are watched: the look, the viewport's and the window's size steps
  // and the list's own height all change what fits.
  const attach = useCallback((node: HTMLUListElement | null) => {
    list.current = node;
    if (!node || typeof ResizeObserver === "undefined") return undefined;
    const watch = new ResizeObserver(() => set_metrics((previous) => measure(node, previous)));
    watch.observe(node);
    observer.current = watch;
    return () => {
      watch.disconnect();
      observer.current = null;
      watched_row.current = null;
      list.current = null;
      pointer.current = null;
    };
  }, []);

  // The row watched is the first one drawn, which scrolling replaces.
  useLayoutEffect(() => {
    const row = list.current?.querySelector("li") ?? null;
    const watch = observer.current;
    if (!watch || row === watched_row.current) return;
    if (watched_row.current) watch.unobserve(watched_row.current);
    if (row) watch.observe(row);
    watched_row.current = row;
  });

  // The tooltip that the row holding `element` shows, or none outside the rows.
  const tooltip_at = useCallback(
    (element: Element | null) => {
      const position = Number(element?.closest("li")?.getAttribute("aria-posinset"));
      const entry = members[position - 1];
      return entry === undefined ? null : member_tooltip(split_member(entry, prefixes, awayNicks, mapping));
    },
    [members, prefixes, awayNicks, mapping],
  );

  // Once per change of what the rows show, and only while the pointer is over the list: the row
  // under the pointer is looked up before the change is painted.
  useLayoutEffect(() => {
    const spot = pointer.current;
    const node = list.current;
    if (!spot || !node || hover_stale) return;
    // A point outside the list (its window moved or hidden) has nothing of the list to hover.
    const under = document.elementFromPoint(spot.x, spot.y);
    if (under && node.contains(under) && tooltip_at(under) !== spot.tooltip) set_hover_stale(true);
  }, [tooltip_at, hover_stale]);

  // The web view shows a tooltip until the pointer moves, whatever happens to the title under it,
  // but looks again at what lies under a still pointer after a scroll: a scroll there and back,
  // never painted, takes the old tooltip down now that the rows have none.
  useLayoutEffect(() => {
    const node = list.current;
    if (!hover_stale || !node) return;
    const top = node.scrollTop;
    node.scrollTop = top >= 1 ? top - 1 : top + 1;
    node.scrollTop = top;
  }, [hover_stale]);

  const pointer_move = (event: PointerEvent<HTMLUListElement>) => {
    const spot = pointer.current;
    // The web view's own look after a scroll comes as a move to where the pointer already is.
    if (hover_stale && spot && spot.x === event.clientX && spot.y === event.clientY) return;
    pointer.current = { x: event.clientX, y: event.clientY, tooltip: tooltip_at(event.target as Element) };
    // The titles are back before the web view, after this event, reads the tooltip of the move.
    if (hover_stale) flushSync(() => set_hover_stale(false));
  };
  const pointer_leave = () => {
    pointer.current = null;
    if (hover_stale) set_hover_stale(false);
  };

  const count = members.length;
  const span = rows_in_view(
    count,
    metrics && { row: metrics.row, height: metrics.height, offset: scroll_top - metrics.inset },
    OVERSCAN,
  );
  // While a row has the focus it stays drawn, and so does the selected one.
  const pinned: number[] = [];
  if (focused !== null) {
    pinned.push(focused_index(members, focused, prefixes, mapping));
    if (selected !== null) pinned.push(members.indexOf(selected));
  }
  if (reaching !== null) pinned.push(reaching);
  const plan = plan_rows(count, span, pinned);
  const row_height = metrics?.row ?? 0;

  const focus_in = (event: FocusEvent<HTMLUListElement>) => {
    const position = Number(event.target.closest("li")?.getAttribute("aria-posinset"));
    const entry = members[position - 1];
    if (entry === undefined) return;
    set_reaching(null);
    set_focused({ key: fold_nick(split_prefix(entry, prefixes).nickname, mapping), index: position - 1 });
  };
  // The row a key moves the focus to from the row at `index`, or undefined when the key leaves
  // it to the page. Tab and Shift+Tab go through the members in list order, whichever rows are
  // drawn, and only the last and the first row let the focus leave the list; Home, End, the page
  // keys and the arrows take the focus along with the view, so that the next Tab goes on from
  // the row shown.
  const target_of = (event: KeyboardEvent, index: number): number | undefined => {
    if (event.altKey || event.ctrlKey || event.metaKey) return undefined;
    const page = Math.max(1, Math.floor((metrics?.height ?? 0) / (metrics?.row || 1)) - 1);
    const moves: Record<string, number | undefined> = {
      Tab: event.shiftKey ? index - 1 : index + 1,
      ArrowDown: index + 1,
      ArrowUp: index - 1,
      PageDown: Math.min(count - 1, index + page),
      PageUp: Math.max(0, index - page),
      Home: 0,
      End: count - 1,
    };
    const next = moves[event.key];
    if (next === undefined || next < 0 || next >= count) return undefined;
    if (event.key !== "Tab" && event.shiftKey) return undefined;
    return next;
  };
  const list_keys = (event: KeyboardEvent<HTMLUListElement>) => {
    const position = Number((event.target as Element).closest("li")?.getAttribute("aria-posinset"));
    if (!position) return;
    const next = target_of(event, position - 1);
    if (next === undefined) return;
    event.preventDefault();
    flushSync(() => set_reaching(next));
    list.current?.querySelector<HTMLElement>(`li[aria-posinset="${next + 1}"] button`)?.focus();
  };
  const focus_out = (event: FocusEvent<HTMLUListElement>) => {
    const next = event.relatedTarget;
    if (next instanceof Node && event.currentTarget.contains(next)) return;
    // The program's window losing the focus keeps the row: it has the focus again on return. So
    // does a menu opened from the row, which hands the focus back to it when it closes.
    if (next === null && !document.hasFocus()) return;
    if (next instanceof Element && next.closest('[role="menu"]')) return;
    set_focused(null);
  };

  const own = fold_nick(nickname, mapping);
  const keys = new Map<string, number>();
  const rows = plan.rows.map(({ index, skipped }) => {
    const entry = members[index]!;
    const member = split_member(entry, prefixes, awayNicks, mapping);
    const folded = fold_nick(member.nickname, mapping);
    // Keyed by the folded nickname, so that a member whose rank changes keeps its row (and its
    // focus); a later entry that folds the same counts on, so every key is unique.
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
        tooltip={!hover_stale && !menu_open}
        position={index + 1}
        size={count}
        gap={skipped * row_height}
        onSelect={set_selected}
        onQuery={onQuery}
        onContext={onContext}
      />
    );
  });
  const after: CSSProperties & Record<"--rows-after", string> = {
    "--rows-after": `${plan.after * row_height}px`,
  };

  return (
    <aside aria-label="Channel members" ref={list_ref}>
      <div className="members-heading">
        <PixelIcon name="nick" />
        Members ({joined ? count : "—"})
      </div>
      {count === 0 ? (
        <p className="member-empty">{joined ? "Waiting for server roster…" : "No active roster"}</p>
      ) : (
        // Only the rows in and near the visible part are drawn; the gaps before drawn rows and the
        // space after the last keep the scroll height of the whole roster.
        <ul
          ref={attach}
          className={hover_stale ? "hover-stale" : undefined}
          style={after}
          // A scroll's rows are drawn in its own event. Left to a task, a scroll's update would have
          // a user-blocking one, which a snapshot's render overtakes and React then reuses for the
          // hidden windows' deferred render: once that task is 250 ms old, the render no longer
          // yields. A list whose roster shrinks scrolls by itself, with each snapshot of a netsplit.
          onScroll={(event) => {
            const top = event.currentTarget.scrollTop;
            flushSync(() => set_scroll_top(top));
          }}
          onFocus={focus_in}
          onBlur={focus_out}
          onKeyDown={list_keys}
          onPointerMove={pointer_move}
          onPointerLeave={pointer_leave}
        >
          {rows}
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

// The snapshot intake keeps an unchanged roster as the same array, so identity tells a change.
export const MemberList = memo(MemberListView);
