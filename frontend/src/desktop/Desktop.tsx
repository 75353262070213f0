import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
} from "react";
import { SNAPSHOT_PACE, type DrawPace } from "../bridge/draw_pace";
import { same_but_lines, view_by_id } from "../bridge/frame";
import { useSnapshotBridge, type SnapshotBridgeState } from "../bridge/snapshot_bridge";
import { useSelected, useStore } from "../bridge/store";
import type { View } from "../bridge/types";
import type { ChannelState } from "../channels/channel_state";
import { ContextMenu } from "../chat/ContextMenu";
import { BrandStrip } from "../chrome/BrandStrip";
import { build_menus, has_reportable_line } from "../chrome/menus";
import { MenuBar } from "../chrome/MenuBar";
import { useGlobalShortcuts, type ShortcutDeps } from "../chrome/shortcuts";
import { StatusBar } from "../chrome/StatusBar";
import { Toolbar } from "../chrome/Toolbar";
import { DesktopDialogs, type DialogFields } from "../dialogs/DesktopDialogs";
import { request_update_check, UpdateDialog } from "../dialogs/UpdateDialog";
import { ChannelNavigator, type ChannelNavigatorProps } from "../navigator/ChannelNavigator";
import {
  navigator_limit,
  NavigatorDivider,
  NavigatorReopen,
  useViewportWidth,
} from "../navigator/NavigatorDivider";
import { ReportDialog } from "../reports/ReportDialog";
import { ReportsDialogs } from "../reports/ReportsDialogs";
import { DesktopContext, type DesktopApi } from "../shared/desktop_context";
import { tile_grid } from "../shared/geometry";
import { view_order as order_views } from "../shared/view_order";
import { ChatArea } from "../workspace/ChatArea";
import { useWorkspace } from "../workspace/use_workspace";
import { useAutoSave } from "./auto_save";
import { ChannelDialogs } from "./ChannelDialogs";
import { ErrorBanner } from "./ErrorBanner";
import { create_page } from "./page";
import { restyle_scroll_bars } from "./scroll_bars";

function same_reportable(before: View | undefined, after: View | undefined): boolean {
  if (before === after) return true;
  if (before === undefined || after === undefined) return false;
  return same_but_lines(before, after) && has_reportable_line(before) === has_reportable_line(after);
}

const has_pending_join = (state: ChannelState) => state.pending_join !== null;

export interface DesktopProps {
  /** How often snapshots are drawn; the page's own pace unless given. */
  pace?: DrawPace;
}

/** The root component: all page state, the snapshot bridge, and the desktop's layout. */
export function Desktop({ pace = SNAPSHOT_PACE }: DesktopProps) {
  const { snapshot, bridgeError, latest, feed } = useSnapshotBridge(pace);
  const [page] = useState(() => create_page(() => latest().snapshot));
  const root = useStore(page.root);
  const { preferences, preferences_loaded, dialog, report_target } = root;
  const workspace = useWorkspace(page.workspace, dialog !== null || report_target !== null);
  const { active_view } = workspace.state;
  const ready = snapshot?.status === "ready";
  const active = snapshot !== undefined && snapshot.status !== "offline";
  // The intake keeps the views as the same object while none of them changed: a snapshot that
  // changes nothing here renders none of what takes the list.
  const views = snapshot?.views;
  const view_order = useMemo(() => order_views(views), [views]);
  const viewport_width = useViewportWidth();
  const { run_command, open_dialog, set_preferences, set_banner, prepare_report } = page;
  const [view_of] = useState(
    () => (id: string) => Object.values(latest().snapshot?.views ?? {}).find((view) => view.id === id),
  );

  // Start-up: the bridge subscribes by itself; the version and the preferences are asked for once.
  useEffect(() => page.start(), [page]);

  useAutoSave({
    loaded: preferences_loaded,
    preferences,
    geometries: workspace.state.geometries,
    given_rects: workspace.state.given_rects,
    views: () => {
      const shown = latest().snapshot;
      return { views: order_views(shown?.views), mapping: shown?.mapping ?? "ascii" };
    },
    saved_layouts: () => page.root.get().saved_layouts,
    set_saved_layouts: page.set_saved_layouts,
    set_banner,
  });

  // Snapshot reconciliation: once per drawn snapshot, and once when the preferences have loaded.
  useEffect(() => feed.on_drawn(page.reconcile), [feed, page]);
  useEffect(() => page.reconcile(), [page, preferences_loaded]);

  // A new value renders every dialog that reads it, and React then sets each of their fields' name
  // and type again: a snapshot of new lines alone keeps the value.
  const { app_version, saved_layouts, banner, busy } = root;
  const { submit_input } = workspace;
  const api = useMemo(
    (): DesktopApi => ({
      drawn: feed.store,
      bridge_error: bridgeError,
      app_version,
      ready,
      active,
      preferences,
      set_preferences,
      preferences_loaded,
      saved_layouts,
      dialog,
      open_dialog,
      close_dialog: page.close_dialog,
      banner,
      set_banner,
      busy,
      set_busy: page.set_busy,
      run_command,
      reconnect: page.reconnect,
      submit_input,
      prepare_report,
    }),
    [
      feed.store,
      bridgeError,
      app_version,
      ready,
      active,
      preferences,
      set_preferences,
      preferences_loaded,
      saved_layouts,
      dialog,
      open_dialog,
      page,
      banner,
      set_banner,
      busy,
      run_command,
      submit_input,
      prepare_report,
    ],
  );

  const { preferences_draft } = root;
  const fields = useMemo(
    (): DialogFields => ({
      texts: page.texts,
      set_connect_nickname: page.set_connect_nickname,
      set_query_name: page.set_query_name,
      set_new_nickname: page.set_new_nickname,
      set_away_reason: page.set_away_reason,
      preferences_draft,
      set_preferences_draft: page.set_preferences_draft,
      submit_connect: () => void page.submit_connect(),
    }),
    [page, preferences_draft],
  );
  const refresh_directory = useCallback(() => (ready ? submit_input("/list") : false), [ready, submit_input]);

  // The menus offer a report only for a view with a line to report: the active view comes from the
  // drawn snapshot whenever that changes, which a snapshot of new lines alone can do.
  const select_active = useMemo(
    () => (state: SnapshotBridgeState) => view_by_id(state.snapshot, active_view),
    [active_view],
  );
  const drawn_active = useSelected(feed.store, select_active, same_reportable);
  // The channel dialogs read the rest of the channel state: a key in the Join dialog renders it alone.
  const join_pending = useSelected(page.channels.store, has_pending_join);
  const current_view = drawn_active ?? view_order.find((view) => view.id === active_view);
  const { width: workspace_width, height: workspace_height } = workspace.state.workspace_size;
  const chrome: ShortcutDeps = {
    snapshot,
    ready,
    active,
    preferences,
    set_preferences,
    join_pending,
    views: view_order,
    active_view: current_view,
    can_tile: tile_grid(view_order.length, workspace_width, workspace_height) !== null,
    open_dialog,
    disconnect: () => void run_command("disconnect"),
    reconnect: () => void page.reconnect(),
    clear_view: (view) => void run_command("clear_view", { viewId: view.id }),
    submit_input: (text, view) => void workspace.submit_input(text, view),
    prepare_report: (view) => prepare_report(view),
    arrange_windows: workspace.arrange_windows,
    next_window: workspace.next_window,
    close_conversation: workspace.close_conversation,
    activate_view: (id) => workspace.activate_view(id),
    request_update_check,
    dialog_open: dialog !== null || report_target !== null,
  };
  useGlobalShortcuts(chrome);

  // Before the new look's first paint, the areas that already scroll take its scroll bars.
  const main = useRef<HTMLElement>(null);
  const drawn_theme = useRef(preferences.theme);
  useLayoutEffect(() => {
    if (drawn_theme.current === preferences.theme) return;
    drawn_theme.current = preferences.theme;
    if (main.current) restyle_scroll_bars(main.current);
  }, [preferences.theme]);

  const limit = navigator_limit(viewport_width);
  const set_navigator_open = (open: boolean) =>
    set_preferences((previous) => ({ ...previous, navigator_open: open }));
  // Made once, reading the state when they run, so that the navigator renders only for what it shows.
  const [navigator_actions] = useState(
    (): Pick<
      ChannelNavigatorProps,
      "onSelect" | "onJoin" | "onCreate" | "onFeedback" | "onRefresh" | "onClose" | "onLeave"
    > => ({
      onSelect: (id) => page.workspace.operations.activate_view(id, true),
      onJoin: (name) => void page.channels.flows.join_channel(name),
      onCreate: page.channels.flows.open_create_dialog,
      onFeedback: () => page.open_dialog("feedback"),
      onRefresh: () => {
        const shown = latest().snapshot;
        if (shown?.status === "ready" && !shown.listing) {
          void page.run_command("execute", { input: "/list", target: "Status" });
        }
      },
      onClose: () => page.set_preferences((previous) => ({ ...previous, navigator_open: false })),
      onLeave: () => page.workspace.operations.focus_composer(page.workspace.store.get().active_view),
    }),
  );

  const [focus_active_input] = useState(() => () => {
    const { operations, store } = page.workspace;
    operations.focus_composer(store.get().active_view);
  });

  const frame_style = {
    "--chat-font-size": `${preferences.font_size}px`,
    "--navigator-width": `${preferences.navigator_width}px`,
  } as CSSProperties;

  // Nothing shows before the saved look is known (or known to be unavailable): the web view's own
  // colour stands until then, and the first frame of the desktop already wears the right look.
  if (!preferences_loaded) return <main className="desktop" aria-busy="true" />;

  return (
    <main ref={main} className={`desktop theme-${preferences.theme}`} style={frame_style}>
      <BrandStrip snapshot={snapshot} />
      <UpdateDialog />
      <MenuBar menus={build_menus(chrome)} onFocusInput={focus_active_input} />
      <Toolbar deps={chrome} theme={preferences.theme} />
      <div
        className={`desktop-body ${preferences.navigator_open ? "navigator-open" : "navigator-collapsed"}`}
      >
        {preferences.navigator_open ? (
          <>
            <ChannelNavigator
              snapshot={snapshot ?? null}
              views={view_order}
              active={active_view}
              {...navigator_actions}
            />
            <NavigatorDivider
              width={Math.min(preferences.navigator_width, limit)}
              limit={limit}
              onWidth={(width) =>
                set_preferences((previous) =>
                  previous.navigator_width === width ? previous : { ...previous, navigator_width: width },
                )
              }
            />
          </>
        ) : (
          <NavigatorReopen onOpen={() => set_navigator_open(true)} />
        )}
        <ChatArea
          views={view_order}
          snapshot={snapshot}
          ready={ready}
          preferences={preferences}
          set_preferences={set_preferences}
          workspace={workspace}
          view_of={view_of}
          feed={feed}
        />
      </div>
      <StatusBar snapshot={snapshot} active_view={current_view} onSafety={() => open_dialog("ignored")} />
      <ErrorBanner
        banner={root.banner}
        bridge_error={bridgeError}
        session_error={snapshot?.error}
        dismissed_error={root.dismissed_error}
        onDismiss={() => set_banner("")}
        onDismissSession={page.set_dismissed_error}
      />
      <ContextMenu
        request={workspace.state.context_menu}
        snapshot={snapshot}
        ready={ready}
        workspace={workspace}
        run_command={run_command}
        open_dialog={open_dialog}
        prepare_report={prepare_report}
      />
      {report_target && (
        <ReportDialog
          view={report_target.view}
          initial={report_target.line}
          close={() => page.set_report_target(null)}
        />
      )}
      {/* Only the dialogs read the context: a new value then searches their subtree for readers
          rather than every window's lines and members. */}
      <DesktopContext.Provider value={api}>
        <DesktopDialogs fields={fields} />
        <ChannelDialogs machine={page.channels} refresh_directory={refresh_directory} />
        <ReportsDialogs />
      </DesktopContext.Provider>
    </main>
  );
}
