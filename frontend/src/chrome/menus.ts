import type { Preferences, Snapshot, View } from "../bridge/types";
import type { DialogName } from "../shared/dialog_name";
import { reportable_lines } from "../reports/report_text";
import type { Menu } from "./MenuBar";

export type Arrangement = "tile" | "cascade" | "maximized";

/** The state and operations of `Desktop` that the menus, shortcuts and toolbar read and call. */
export interface ChromeDeps {
  snapshot: Snapshot | undefined;
  ready: boolean;
  active: boolean;
  preferences: Preferences;
  set_preferences: (update: (previous: Preferences) => Preferences) => void;
  /** A join awaits the server's confirmation. */
  join_pending: boolean;
  /** The views in view order. */
  views: View[];
  active_view: View | undefined;
  /** The windows can be tiled in the workspace as it is. */
  can_tile: boolean;
  open_dialog: (name: DialogName) => void;
  disconnect: () => void;
  reconnect: () => void;
  clear_view: (view: View) => void;
  submit_input: (text: string, view?: View) => void;
  prepare_report: (view: View) => void;
  arrange_windows: (kind: Arrangement) => void;
  next_window: (queries_only: boolean) => void;
  close_conversation: (view: View) => void;
  activate_view: (id: string) => void;
  request_update_check: () => void;
}

export function has_reportable_line(view: View | undefined): boolean {
  return view !== undefined && reportable_lines(view).length > 0;
}

/** The menus table, rebuilt on every render so that enabling rules and checks follow the state. */
export function build_menus(deps: ChromeDeps): Menu[] {
  const { preferences: prefs, active_view: current } = deps;
  const toggle = (key: "timestamps" | "colored_nicks" | "navigator_open" | "show_members") => () =>
    deps.set_preferences((previous) => ({ ...previous, [key]: !previous[key] }));
  const can_join = deps.ready && !deps.join_pending;
  const other_query = deps.views.some((view) => view.kind === "query" && view.id !== current?.id);

  return [
    {
      name: "File",
      items: [
        { label: "Connect…", disabled: deps.active, run: () => deps.open_dialog("connect") },
        { label: "Disconnect", disabled: !deps.active, run: deps.disconnect },
        { label: "Reconnect", disabled: !deps.snapshot?.nickname, run: deps.reconnect },
        {
          label: "Exit Quorvel",
          shortcut: "Alt+F4",
          separator: true,
          run: () => deps.open_dialog("exit"),
        },
      ],
    },
    {
      name: "View",
      items: [
        {
          label: "Dark chat background",
          checked: prefs.theme === "midnight",
          run: () =>
            deps.set_preferences((previous) => ({
              ...previous,
              theme: previous.theme === "midnight" ? "classic" : "midnight",
            })),
        },
        { label: "Timestamps", checked: prefs.timestamps, run: toggle("timestamps") },
        { label: "Colored nicknames", checked: prefs.colored_nicks, run: toggle("colored_nicks") },
        { label: "Channel navigator", checked: prefs.navigator_open, run: toggle("navigator_open") },
        { label: "Member list", checked: prefs.show_members, run: toggle("show_members") },
        {
          label: "Appearance…",
          shortcut: "Ctrl+,",
          separator: true,
          run: () => deps.open_dialog("preferences"),
        },
      ],
    },
    {
      name: "Channels",
      items: [
        {
          label: "Join channel…",
          shortcut: "Ctrl+J",
          disabled: !can_join,
          run: () => deps.open_dialog("join"),
        },
        { label: "Browse channels…", shortcut: "Ctrl+L", run: () => deps.open_dialog("channels") },
        {
          label: "Create Channel…",
          shortcut: "Ctrl+Shift+J",
          disabled: !can_join,
          run: () => deps.open_dialog("create"),
        },
        {
          label: "Leave current channel",
          disabled: current?.joined !== true,
          run: () => deps.submit_input("/part", current),
        },
      ],
    },
    {
      name: "Tools",
      items: [
        { label: "Set Away / AFK…", disabled: !deps.ready, run: () => deps.open_dialog("away") },
        {
          label: "Set Available / Back",
          // Only a user the server holds as away can come back.
          disabled: !deps.ready || deps.snapshot?.away !== true,
          run: () => deps.submit_input("/back", current),
        },
        { label: "Ignored nicknames…", run: () => deps.open_dialog("ignored") },
        {
          label: "Prepare report…",
          disabled: !has_reportable_line(current),
          run: () => current && deps.prepare_report(current),
        },
        { label: "Private conversation…", shortcut: "Ctrl+N", run: () => deps.open_dialog("query") },
        { label: "Change nickname…", disabled: !deps.active, run: () => deps.open_dialog("nickname") },
        {
          label: "Clear this window",
          disabled: !current,
          run: () => current && deps.clear_view(current),
        },
        {
          label: "Preferences…",
          shortcut: "Ctrl+,",
          separator: true,
          run: () => deps.open_dialog("preferences"),
        },
      ],
    },
    {
      name: "Window",
      items: [
        {
          label: "Tile windows",
          shortcut: "Ctrl+Shift+T",
          disabled: !deps.can_tile,
          run: () => deps.arrange_windows("tile"),
        },
        {
          label: "Cascade windows",
          shortcut: "Ctrl+Shift+C",
          run: () => deps.arrange_windows("cascade"),
        },
        { label: "Maximize workspace", run: () => deps.arrange_windows("maximized") },
        {
          label: "Next window",
          shortcut: "Ctrl+Tab",
          disabled: deps.views.length < 2,
          run: () => deps.next_window(false),
        },
        {
          label: "Next private conversation",
          shortcut: "Ctrl+Q",
          disabled: !other_query,
          run: () => deps.next_window(true),
        },
        {
          label: "Close active window",
          shortcut: "Ctrl+F4",
          disabled: !current || current.kind === "status",
          run: () => current && deps.close_conversation(current),
        },
        ...deps.views.map((view, index) => ({
          label: view.name,
          checked: view.id === current?.id,
          separator: index === 0,
          run: () => deps.activate_view(view.id),
        })),
      ],
    },
    {
      name: "Help",
      items: [
        { label: "Commands & shortcuts", shortcut: "F1", run: () => deps.open_dialog("help") },
        { label: "Check for Updates", run: deps.request_update_check },
        { label: "Feedback & Suggestions", run: () => deps.open_dialog("feedback") },
        { label: "About Quorvel", run: () => deps.open_dialog("about") },
      ],
    },
  ];
}
