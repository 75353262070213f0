import { useMemo, useRef } from "react";
import type { CaseMapping, Line, Preferences, Snapshot, View } from "../bridge/types";
import { ChatWindow, type ChatWindowProps } from "../chat/ChatWindow";
import type { ContextMenuKind } from "../shared/context_menu";
import { clamp_member_width, split_member } from "../chat/members";
import { ConversationTabs } from "./ConversationTabs";
import { fold_nick } from "../shared/fold_nick";
import type { Rect } from "../shared/geometry";
import type { Workspace } from "./use_workspace";
import { is_visible } from "./workspace_state";

interface ChatAreaProps {
  views: View[];
  snapshot: Snapshot | undefined;
  ready: boolean;
  preferences: Preferences;
  set_preferences: (update: (previous: Preferences) => Preferences) => void;
  workspace: Workspace;
  /** The view with this id in the latest snapshot, read when a window's action runs. */
  view_of: (id: string) => View | undefined;
}

type WindowCallbacks = Pick<
  ChatWindowProps,
  | "onDraft"
  | "onSelect"
  | "onGeometry"
  | "onMinimize"
  | "onMaximize"
  | "onClose"
  | "onSubmit"
  | "onContext"
  | "onMemberWidth"
  | "onQuery"
>;

const NO_AWAY: Record<string, boolean> = {};
const DEFAULT_PREFIXES = "~&@%+";

function same_strings(before: string[], after: string[]): boolean {
  if (before.length !== after.length) return false;
  for (let i = 0; i < before.length; i += 1) if (before[i] !== after[i]) return false;
  return true;
}

// Lines never change under their ids, so the ends of the transcript tell whether it changed.
function same_view(before: View, after: View): boolean {
  return (
    before.name === after.name &&
    before.kind === after.kind &&
    before.joined === after.joined &&
    before.topic === after.topic &&
    before.lines.length === after.lines.length &&
    before.lines[0]?.id === after.lines[0]?.id &&
    before.lines.at(-1)?.id === after.lines.at(-1)?.id &&
    same_strings(before.members, after.members)
  );
}

function same_flags(before: Record<string, boolean>, after: Record<string, boolean>): boolean {
  const keys = Object.keys(after);
  if (keys.length !== Object.keys(before).length) return false;
  return keys.every((key) => before[key] === after[key]);
}

interface ViewAway {
  members: string[];
  all: Record<string, boolean>;
  prefixes: string;
  mapping: CaseMapping;
  flags: Record<string, boolean>;
}

/**
 * The away flags of one channel's members, kept as the same object while they stay the same: a
 * change of anyone's away state, a part among them, then renders only the windows it concerns.
 */
function away_of(
  view: View,
  all: Record<string, boolean>,
  prefixes: string,
  mapping: CaseMapping,
  before: ViewAway | undefined,
): ViewAway {
  if (
    before &&
    before.all === all &&
    before.prefixes === prefixes &&
    before.mapping === mapping &&
    // Every snapshot brings a fresh copy of every roster.
    same_strings(before.members, view.members)
  ) {
    return before;
  }
  const flags: Record<string, boolean> = {};
  for (const entry of view.members) {
    const member = split_member(entry, prefixes, all, mapping);
    if (member.away) flags[fold_nick(member.nickname, mapping)] = true;
  }
  const kept = before && same_flags(before.flags, flags) ? before.flags : flags;
  return { members: view.members, all, prefixes, mapping, flags: kept };
}

/** The tab strip and the workspace with one window for every view that has a geometry. */
export function ChatArea({
  views,
  snapshot,
  ready,
  preferences,
  set_preferences,
  workspace,
  view_of,
}: ChatAreaProps) {
  const { state } = workspace;
  // Each snapshot is a fresh copy; unchanged views keep their previous objects so that their
  // windows do not render again.
  const stable = useRef(new Map<string, View>());
  const away = useRef<Record<string, boolean>>(NO_AWAY);
  const shown = views.map((view) => {
    const before = stable.current.get(view.id);
    return before && (before === view || same_view(before, view)) ? before : view;
  });
  stable.current = new Map(shown.map((view) => [view.id, view]));
  const away_nicks = snapshot?.away_nicks ?? NO_AWAY;
  if (!same_flags(away.current, away_nicks)) away.current = away_nicks;
  const prefixes = snapshot?.prefixes ?? DEFAULT_PREFIXES;
  const mapping = snapshot?.mapping ?? "ascii";
  const away_views = useRef(new Map<string, ViewAway>());
  const away_now = new Map<string, ViewAway>();
  for (const view of shown) {
    if (view.kind !== "channel") continue;
    away_now.set(view.id, away_of(view, away.current, prefixes, mapping, away_views.current.get(view.id)));
  }
  away_views.current = away_now;

  // The workspace's operations never change; each window keeps one set of callbacks.
  const {
    set_draft,
    select_view,
    update_geometry,
    minimize_view,
    toggle_maximize,
    close_conversation,
    submit_input,
    open_context_menu,
  } = workspace;
  const callbacks_of = useMemo(() => {
    const callbacks = new Map<string, WindowCallbacks>();
    return (id: string): WindowCallbacks => {
      const known = callbacks.get(id);
      if (known) return known;
      const view = () => view_of(id);
      const made: WindowCallbacks = {
        onDraft: (text: string) => set_draft(id, text),
        onSelect: () => select_view(id),
        onGeometry: (rect: Rect) => update_geometry(id, rect),
        onMinimize: () => minimize_view(id),
        onMaximize: () => toggle_maximize(id),
        onClose: () => {
          const current = view();
          if (current) close_conversation(current);
        },
        // A window whose view is gone must never fall back to the active view's target.
        onSubmit: (text: string) => {
          const current = view();
          return current ? submit_input(text, current) : Promise.resolve(false);
        },
        onContext: (x: number, y: number, kind: ContextMenuKind, target?: string, line?: Line) => {
          const current = view();
          if (!current) return;
          select_view(id);
          open_context_menu({ x, y, kind, target, view: current, line });
        },
        onMemberWidth: (width: number) => {
          const member_width = clamp_member_width(width);
          set_preferences((previous) =>
            previous.member_width === member_width ? previous : { ...previous, member_width },
          );
        },
        onQuery: (nickname: string) => {
          const current = view();
          if (current) void submit_input(`/query ${nickname}`, current);
        },
      };
      callbacks.set(id, made);
      return made;
    };
  }, [
    set_draft,
    select_view,
    update_geometry,
    minimize_view,
    toggle_maximize,
    close_conversation,
    submit_input,
    open_context_menu,
    set_preferences,
    view_of,
  ]);

  return (
    <div className="chat-workspace">
      <ConversationTabs
        views={shown}
        state={state}
        navigator_open={preferences.navigator_open}
        navigator_width={preferences.navigator_width}
        activate_view={workspace.activate_view}
        close_conversation={workspace.close_conversation}
        open_context_menu={workspace.open_context_menu}
      />
      <div
        className="workspace"
        role="region"
        aria-label="Desktop workspace"
        ref={workspace.attach_workspace}
      >
        <div className="workspace-watermark" aria-hidden="true">
          <img src="/branding/quorvel-icon-32.png" width={32} height={32} alt="" />
          <strong>QUORVEL</strong>
          <span>Kep Kep. Talk Talk.</span>
        </div>
        {shown.map((view) => {
          const geometry = state.geometries[view.id];
          if (!geometry) return null;
          return (
            <ChatWindow
              key={view.id}
              view={view}
              geometry={geometry}
              z={geometry.z}
              active={view.id === state.active_view}
              visible={is_visible(state, view.id)}
              preferences={preferences}
              ready={ready}
              nickname={snapshot?.nickname ?? ""}
              prefixes={prefixes}
              mapping={mapping}
              awayNicks={away_now.get(view.id)?.flags ?? NO_AWAY}
              draft={state.drafts[view.id] ?? ""}
              {...callbacks_of(view.id)}
            />
          );
        })}
      </div>
    </div>
  );
}
