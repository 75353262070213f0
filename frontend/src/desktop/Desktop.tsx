import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { app_version as query_app_version, get_preferences } from "../bridge/commands";
import { reason_text } from "../bridge/shell";
import { snapshot_bridge } from "../bridge/snapshot_bridge";
import type { Layout, Line, Preferences, View } from "../bridge/types";
import { ChannelDialogs } from "./ChannelDialogs";
import { use_channels } from "../channels/use_channels";
import { BrandStrip } from "../chrome/BrandStrip";
import { build_menus } from "../chrome/menus";
import { MenuBar } from "../chrome/MenuBar";
import { use_global_shortcuts, type ShortcutDeps } from "../chrome/shortcuts";
import { StatusBar } from "../chrome/StatusBar";
import { Toolbar } from "../chrome/Toolbar";
import { DesktopDialogs, type DialogFields } from "../dialogs/DesktopDialogs";
import { request_update_check, UpdateDialog } from "../dialogs/UpdateDialog";
import { ChannelNavigator } from "../navigator/ChannelNavigator";
import {
  navigator_limit,
  NavigatorDivider,
  NavigatorReopen,
  use_viewport_width,
} from "../navigator/NavigatorDivider";
import { ReportDialog } from "../reports/ReportDialog";
import { ReportsDialogs } from "../reports/ReportsDialogs";
import { ContextMenu } from "../chat/ContextMenu";
import { ChatArea } from "../workspace/ChatArea";
import { tile_grid } from "../shared/geometry";
import { use_workspace } from "../workspace/use_workspace";
import { use_auto_save } from "./auto_save";
import { default_preferences } from "../shared/default_preferences";
import { DesktopContext, type DesktopApi } from "../shared/desktop_context";
import type { DialogName } from "../shared/dialog_name";
import { ErrorBanner } from "./ErrorBanner";
import { reconnect_session } from "./reconnect";
import { make_run_command } from "../shared/run_command";
import { view_order as order_views } from "../shared/view_order";

/** The root component: all page state, the snapshot bridge, and the desktop's layout. */
export function Desktop() {
  const { snapshot, bridgeError } = snapshot_bridge();
  const [app_version, set_app_version] = useState("");
  const [preferences, set_preferences] = useState<Preferences>(default_preferences);
  const [preferences_loaded, set_preferences_loaded] = useState(false);
  const [saved_layouts, set_saved_layouts] = useState<Layout[]>([]);
  const [dialog, set_dialog] = useState<DialogName | null>("connect");
  const [banner, set_banner] = useState("");
  const [busy, set_busy] = useState(false);
  const [connect_nickname, set_connect_nickname] = useState("");
  const [query_name, set_query_name] = useState("");
  const [new_nickname, set_new_nickname] = useState("");
  const [away_reason, set_away_reason] = useState("");
  const [preferences_draft, set_preferences_draft] = useState<Preferences>(default_preferences);
  const [report_target, set_report_target] = useState<{ view: View; line: Line | null } | null>(
    null,
  );

  const ready = snapshot?.status === "ready";
  const active = snapshot !== undefined && snapshot.status !== "offline";
  const view_order = useMemo(() => order_views(snapshot), [snapshot]);
  const run_command = useMemo(() => make_run_command(set_banner), []);
  const workspace = use_workspace({
    snapshot: () => latest.current.snapshot,
    preferences: () => latest.current.preferences,
    set_preferences,
    dialog_open: () => latest.current.dialog !== null,
    run_command,
    set_banner,
    open_dialog: (name) => open_dialog(name),
    join_channel: (name, from_dialog) => channels.join_channel(name, from_dialog),
  });
  const { geometries, active_view } = workspace.state;
  const channels = use_channels({
    latest_snapshot: () => latest.current.snapshot ?? null,
    open_dialog_name: () => latest.current.dialog,
    close_dialog: () => close_dialog(),
    open_dialog: (name) => open_dialog(name),
    set_banner,
    activate_view: (id, focus) => workspace.activate_view(id, focus),
    activation_count: workspace.activation_count,
  });
  const viewport_width = use_viewport_width();

  // Asynchronous callbacks and the reconciliation read the state of the latest render.
  const latest = useRef({ snapshot, view_order, preferences, saved_layouts, active, dialog });
  latest.current = { snapshot, view_order, preferences, saved_layouts, active, dialog };

  // Start-up: the bridge subscribes by itself; the version and the preferences are asked for once.
  useEffect(() => {
    let mounted = true;
    query_app_version()
      .then((version) => mounted && set_app_version(version))
      .catch(() => undefined);
    get_preferences()
      .then((stored) => {
        if (!mounted) return;
        set_saved_layouts(stored.layouts);
        set_connect_nickname((typed) => (typed === "" ? (stored.last_nickname ?? "") : typed));
        set_preferences(stored);
        set_preferences_draft(stored);
        set_preferences_loaded(true);
      })
      .catch((reason: unknown) => {
        if (!mounted) return;
        set_banner(reason_text(reason));
        set_preferences_loaded(true);
      });
    return () => {
      mounted = false;
    };
  }, []);

  use_auto_save({
    loaded: preferences_loaded,
    preferences,
    geometries,
    views: () => ({
      views: latest.current.view_order,
      mapping: latest.current.snapshot?.mapping ?? "ascii",
    }),
    saved_layouts: () => latest.current.saved_layouts,
    set_saved_layouts: (layouts) => {
      latest.current.saved_layouts = layouts;
      set_saved_layouts(layouts);
    },
    set_banner,
  });

  // Snapshot reconciliation: once per adopted revision, and once when the preferences have loaded.
  // The steps run in this order: window placement, unread lines, the pending join, the pending
  // private conversation, the active-view fallback, closing Connect once ready, the lobby selection.
  const revision = snapshot?.revision;
  useEffect(() => {
    const current = latest.current.snapshot;
    if (!current || !preferences_loaded) return;
    workspace.place_windows(current);
    workspace.take_unread(current);
    channels.confirm_join(current);
    workspace.resolve_pending_query(current);
    workspace.fall_back_active(current);
    if (current.status === "ready" && latest.current.dialog === "connect") show_dialog(null);
    channels.select_lobby(current);
    channels.request_directory(current);
  }, [revision, preferences_loaded]);

  // The channel flows read the open dialog between renders, so it is noted as it changes.
  const show_dialog = useCallback((name: DialogName | null) => {
    latest.current.dialog = name;
    set_dialog(name);
  }, []);

  const close_context_menu = workspace.close_context_menu;
  const prepare_dialog = channels.prepare_dialog;
  const open_dialog = useCallback((name: DialogName) => {
    prepare_dialog(name);
    close_context_menu();
    if (name === "join" || name === "create" || name === "channels") set_banner("");
    if (name === "preferences") set_preferences_draft({ ...latest.current.preferences });
    if (name === "nickname") set_new_nickname(latest.current.snapshot?.nickname ?? "");
    show_dialog(name);
  }, [close_context_menu, prepare_dialog, show_dialog]);

  const close_dialog = useCallback(() => show_dialog(null), [show_dialog]);

  const reconnect = useCallback(
    () => reconnect_session(latest.current.snapshot, run_command),
    [run_command],
  );


  const submit_connect = useCallback(async () => {
    const { snapshot: shown, active: is_active } = latest.current;
    set_busy(true);
    if (shown?.status === "registering" && shown.nickname_error) {
      await run_command("execute", { input: `/nick ${connect_nickname}`, target: "Status" });
    } else if (!is_active) {
      channels.arm_lobby();
      if (!(await run_command("connect", { nickname: connect_nickname }))) {
        channels.drop_lobby_selection();
      }
    }
    set_busy(false);
  }, [run_command, connect_nickname, channels]);

  const prepare_report = useCallback(
    (view: View, line?: Line) => set_report_target({ view, line: line ?? null }),
    [],
  );

  const api: DesktopApi = {
    snapshot,
    bridge_error: bridgeError,
    app_version,
    ready,
    active,
    view_order,
    preferences,
    set_preferences,
    preferences_loaded,
    saved_layouts,
    dialog,
    open_dialog,
    close_dialog,
    banner,
    set_banner,
    busy,
    set_busy,
    run_command,
    reconnect,
    submit_input: workspace.submit_input,
    prepare_report,
  };

  const fields: DialogFields = {
    connect_nickname,
    set_connect_nickname,
    query_name,
    set_query_name,
    new_nickname,
    set_new_nickname,
    away_reason,
    set_away_reason,
    preferences_draft,
    set_preferences_draft,
    submit_connect: () => void submit_connect(),
  };

  const current_view = view_order.find((view) => view.id === active_view);
  const { width: workspace_width, height: workspace_height } = workspace.state.workspace_size;
  const chrome: ShortcutDeps = {
    snapshot,
    ready,
    active,
    preferences,
    set_preferences,
    join_pending: channels.state.pending_join !== null,
    views: view_order,
    active_view: current_view,
    can_tile: tile_grid(view_order.length, workspace_width, workspace_height) !== null,
    open_dialog,
    disconnect: () => void run_command("disconnect"),
    reconnect: () => void reconnect(),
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
  use_global_shortcuts(chrome);

  const limit = navigator_limit(viewport_width);
  const set_navigator_open = (open: boolean) =>
    set_preferences((previous) => ({ ...previous, navigator_open: open }));

  const frame_style = {
    "--chat-font-size": `${preferences.font_size}px`,
    "--navigator-width": `${preferences.navigator_width}px`,
  } as CSSProperties;

  return (
    <main className={`desktop theme-${preferences.theme}`} style={frame_style}>
      <BrandStrip snapshot={snapshot} />
      <UpdateDialog />
      <MenuBar menus={build_menus(chrome)} />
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
              onSelect={(id) => workspace.activate_view(id, true)}
              onJoin={(name) => void channels.join_channel(name)}
              onCreate={channels.open_create_dialog}
              onFeedback={() => open_dialog("feedback")}
              onRefresh={() => {
                if (ready && !snapshot.listing) {
                  void run_command("execute", { input: "/list", target: "Status" });
                }
              }}
              onClose={() => set_navigator_open(false)}
            />
            <NavigatorDivider
              width={Math.min(preferences.navigator_width, limit)}
              limit={limit}
              onWidth={(width) =>
                set_preferences((previous) =>
                  previous.navigator_width === width
                    ? previous
                    : { ...previous, navigator_width: width },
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
        />
      </div>
      <StatusBar
        snapshot={snapshot}
        active_view={current_view}
        onSafety={() => open_dialog("ignored")}
      />
      <ErrorBanner
        banner={banner}
        bridge_error={bridgeError}
        session_error={snapshot?.error}
        onDismiss={() => set_banner("")}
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
          close={() => set_report_target(null)}
        />
      )}
      {/* Only the dialogs read the context: a new value, which every snapshot brings, then
          searches their subtree for readers rather than every window's lines and members. */}
      <DesktopContext.Provider value={api}>
        <DesktopDialogs fields={fields} />
        <ChannelDialogs
          channels={channels}
          refresh_directory={() => (ready ? workspace.submit_input("/list") : false)}
        />
        <ReportsDialogs />
      </DesktopContext.Provider>
    </main>
  );
}
