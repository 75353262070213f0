import { memo, useDeferredValue, useMemo, useState } from "react";
import { view_by_id } from "../bridge/frame";
import type { SnapshotBridgeState, SnapshotFeed } from "../bridge/snapshot_bridge";
import { useSelected } from "../bridge/store";
import type { Line, Preferences, Snapshot, View } from "../bridge/types";
import { ChatWindow, type ChatWindowProps } from "../chat/ChatWindow";
import type { ContextMenuKind } from "../shared/context_menu";
import { clamp_member_width } from "../chat/members";
import { ConversationTabs } from "./ConversationTabs";
import type { Rect } from "../shared/geometry";
import type { Workspace } from "./use_workspace";
import { NO_AWAY, useAwayFlags } from "./away_flags";
import { is_covered, is_visible } from "./workspace_state";
import { usePacedUnlessSeen } from "./hidden_pace";

interface ChatAreaProps {
  views: View[];
  snapshot: Snapshot | undefined;
  ready: boolean;
  preferences: Preferences;
  set_preferences: (update: (previous: Preferences) => Preferences) => void;
  workspace: Workspace;
  /** The view with this id in the latest snapshot, read when a window's action runs. */
  view_of: (id: string) => View | undefined;
  /** The drawn snapshot, from which each window takes its own view. */
  feed: SnapshotFeed;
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

const DEFAULT_PREFIXES = "~&@%+";

/** What every window's callbacks call. */
interface WindowActions {
  set_draft: Workspace["set_draft"];
  select_view: Workspace["select_view"];
  update_geometry: Workspace["update_geometry"];
  minimize_view: Workspace["minimize_view"];
  toggle_maximize: Workspace["toggle_maximize"];
  close_conversation: Workspace["close_conversation"];
  submit_input: Workspace["submit_input"];
  open_context_menu: Workspace["open_context_menu"];
  set_preferences: ChatAreaProps["set_preferences"];
  view_of: ChatAreaProps["view_of"];
}

function window_callbacks(id: string, actions: WindowActions): WindowCallbacks {
  const view = () => actions.view_of(id);
  return {
    onDraft: (text: string) => actions.set_draft(id, text),
    onSelect: () => actions.select_view(id),
    onGeometry: (rect: Rect) => actions.update_geometry(id, rect),
    onMinimize: () => actions.minimize_view(id),
    onMaximize: () => actions.toggle_maximize(id),
    onClose: () => {
      const current = view();
      if (current) actions.close_conversation(current);
    },
    // A window whose view is gone must never fall back to the active view's target.
    onSubmit: (text: string) => {
      const current = view();
      return current ? actions.submit_input(text, current) : Promise.resolve(false);
    },
    onContext: (x: number, y: number, kind: ContextMenuKind, target?: string, line?: Line) => {
      const current = view();
      if (!current) return;
      actions.select_view(id);
      actions.open_context_menu({ x, y, kind, target, view: current, line });
    },
    onMemberWidth: (width: number) => {
      const member_width = clamp_member_width(width);
      actions.set_preferences((previous) =>
        previous.member_width === member_width ? previous : { ...previous, member_width },
      );
    },
    onQuery: (nickname: string) => {
      const current = view();
      if (current) void actions.submit_input(`/query ${nickname}`, current);
    },
  };
}

type ConversationWindowProps = Omit<ChatWindowProps, keyof WindowCallbacks | "awayNicks"> & {
  /** Shown and not covered: a window that cannot be seen takes its changes at a slower pace. */
  seen: boolean;
  actions: WindowActions;
  feed: SnapshotFeed;
  /** Every away state the session knows, by folded nickname. */
  away_nicks: Record<string, boolean>;
};

/**
 * One view's window with its own callbacks and its roster's away flags: both keep their identity
 * while nothing they depend on changes, so a snapshot renders only the windows whose view changed.
 *
 * A window that cannot be seen (minimized, behind a maximized one, or covered by one in front)
 * takes its view's changes at the slower pace of `usePacedUnlessSeen`. A hidden one takes a new
 * view in a deferred render of its own, after the snapshot's: that render yields to the page's
 * other work in short slices and gives way to the next snapshot, so a burst into windows nobody
 * sees makes no long task and draws only the state it ends in. A window in view always draws the
 * latest view, and one that comes into view draws it at once.
 */
const ConversationWindow = memo(function ConversationWindow({
  actions,
  feed,
  view: listed_view,
  away_nicks: latest_away,
  seen,
  ...props
}: ConversationWindowProps) {
  // The listed view may hold older lines: a snapshot that changes only transcripts renders no
  // more than the windows whose view it changed, which take it from the feed.
  const listed_id = listed_view.id;
  const own_view = useMemo(
    () => (state: SnapshotBridgeState) => view_by_id(state.snapshot, listed_id),
    [listed_id],
  );
  const latest_view = usePacedUnlessSeen(useSelected(feed.store, own_view) ?? listed_view, seen);
  const deferred_view = useDeferredValue(latest_view);
  const deferred_away = useDeferredValue(latest_away);
  const view = props.visible ? latest_view : deferred_view;
  const away_nicks = props.visible ? latest_away : deferred_away;
  const id = view.id;
  const callbacks = useMemo(() => window_callbacks(id, actions), [id, actions]);
  const away = useAwayFlags(view.members, away_nicks, props.prefixes, props.mapping);
  return <ChatWindow {...props} view={view} awayNicks={away} {...callbacks} />;
});

/** The tab strip and the workspace with one window for every view that has a geometry. */
export function ChatArea({
  views,
  snapshot,
  ready,
  preferences,
  set_preferences,
  workspace,
  view_of,
  feed,
}: ChatAreaProps) {
  const { state } = workspace;
  const prefixes = snapshot?.prefixes ?? DEFAULT_PREFIXES;
  const mapping = snapshot?.mapping ?? "ascii";
  const away_nicks = snapshot?.away_nicks ?? NO_AWAY;
  const { activate_view, close_conversation, open_context_menu, attach_workspace } = workspace;
  // The workspace's operations, the preference setter and the look-up never change: the windows'
  // actions are made once, so that no window renders for them.
  const [actions] = useState((): WindowActions => ({
    set_draft: workspace.set_draft,
    select_view: workspace.select_view,
    update_geometry: workspace.update_geometry,
    minimize_view: workspace.minimize_view,
    toggle_maximize: workspace.toggle_maximize,
    close_conversation,
    submit_input: workspace.submit_input,
    open_context_menu,
    set_preferences,
    view_of,
  }));

  return (
    <div className="chat-workspace">
      <ConversationTabs
        views={views}
        state={state}
        navigator_open={preferences.navigator_open}
        navigator_width={preferences.navigator_width}
        activate_view={activate_view}
        close_conversation={close_conversation}
        open_context_menu={open_context_menu}
      />
      <div className="workspace" role="region" aria-label="Desktop workspace" ref={attach_workspace}>
        <div className="workspace-watermark" aria-hidden="true">
          <img src="/branding/quorvel-icon-32.png" width={32} height={32} alt="" />
          <strong>QUORVEL</strong>
          <span>Kep Kep. Talk Talk.</span>
        </div>
        {views.map((view) => {
          const geometry = state.geometries[view.id];
          if (!geometry) return null;
          return (
            <ConversationWindow
              key={view.id}
              view={view}
              geometry={geometry}
              z={geometry.z}
              active={view.id === state.active_view}
              visible={is_visible(state, view.id)}
              seen={is_visible(state, view.id) && !is_covered(state, view.id)}
              preferences={preferences}
              ready={ready}
              menu_open={state.context_menu?.view.id === view.id}
              nickname={snapshot?.nickname ?? ""}
              prefixes={prefixes}
              mapping={mapping}
              away_nicks={away_nicks}
              drafts={workspace.drafts}
              actions={actions}
              feed={feed}
            />
          );
        })}
      </div>
    </div>
  );
}
