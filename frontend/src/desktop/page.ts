import type { Dispatch, SetStateAction } from "react";
import { app_version, get_preferences } from "../bridge/commands";
import { reason_text } from "../bridge/shell";
import { view_by_id } from "../bridge/frame";
import { create_store, type Store } from "../bridge/store";
import type { Layout, Line, Preferences, Snapshot, View } from "../bridge/types";
import { create_channels, type ChannelMachine } from "../channels/use_channels";
import { initial_dialog_texts, type DialogTexts } from "../dialogs/dialog_texts";
import { default_preferences } from "../shared/default_preferences";
import type { DialogName } from "../shared/dialog_name";
import { make_run_command, type RunCommand } from "../shared/run_command";
import { create_workspace, type WorkspaceMachine } from "../workspace/use_workspace";
import { reconnect_session } from "./reconnect";

export interface ReportTarget {
  view: View;
  line: Line | null;
}

/** The root state of `Desktop` that is not the workspace's or the channel flows'. */
export interface RootState {
  /** The text of the shell's application-version query; empty when it failed. */
  app_version: string;
  preferences: Preferences;
  /** `get_preferences` has answered, with a record or a failure. */
  preferences_loaded: boolean;
  /** The layouts last loaded with the preferences or last sent by the auto-save. */
  saved_layouts: Layout[];
  dialog: DialogName | null;
  banner: string;
  /** The session's error that the user dismissed from the banner. */
  dismissed_error: string | null;
  busy: boolean;
  preferences_draft: Preferences;
  report_target: ReportTarget | null;
}

export function initial_root(): RootState {
  return {
    app_version: "",
    preferences: default_preferences(),
    preferences_loaded: false,
    saved_layouts: [],
    dialog: "connect",
    banner: "",
    dismissed_error: null,
    busy: false,
    preferences_draft: default_preferences(),
    report_target: null,
  };
}

type Setters<S> = {
  [K in keyof S as `set_${K & string}`]: Dispatch<SetStateAction<S[K]>>;
};

export interface Page extends Setters<RootState>, Setters<DialogTexts> {
  root: Store<RootState>;
  /** The dialogs' typed texts, apart from the root state: a key in one renders its dialog alone. */
  texts: Store<DialogTexts>;
  workspace: WorkspaceMachine;
  channels: ChannelMachine;
  run_command: RunCommand;
  open_dialog(name: DialogName): void;
  close_dialog(): void;
  reconnect(): Promise<void>;
  submit_connect(): Promise<void>;
  prepare_report(view: View, line?: Line): void;
  /** Start-up: asks for the application version and the preferences; the answer unmounts. */
  start(): () => void;
  /** The per-snapshot steps, in their order; only while a snapshot and the preferences exist. */
  reconcile(): void;
}

/** A setter for each field of the store's state, named set_<field>. */
function setters_of<S extends object>(store: Store<S>): Setters<S> {
  const setter =
    <K extends keyof S>(key: K): Dispatch<SetStateAction<S[K]>> =>
    (action) =>
      store.update((state) => {
        const value =
          typeof action === "function" ? (action as (previous: S[K]) => S[K])(state[key]) : action;
        return Object.is(value, state[key]) ? state : { ...state, [key]: value };
      });
  return Object.fromEntries(
    (Object.keys(store.get()) as (keyof S)[]).map((key) => [`set_${String(key)}`, setter(key)]),
  ) as unknown as Setters<S>;
}

/**
 * The state and operations of one `Desktop` over four stores (root, dialog texts, workspace,
 * channel flows), built once. Every operation reads the stores at the time it runs, never a
 * render's copy.
 */
export function create_page(latest_snapshot: () => Snapshot | undefined): Page {
  const root = create_store(initial_root());
  const texts = create_store(initial_dialog_texts());
  const get = () => root.get();
  const setters = setters_of(root);

  const { set_banner, set_preferences, set_dialog } = setters;
  const run_command = make_run_command(set_banner);
  const close_dialog = () => set_dialog(null);
  const active = () => {
    const snapshot = latest_snapshot();
    return snapshot !== undefined && snapshot.status !== "offline";
  };

  const open_dialog = (name: DialogName) => {
    channels.flows.prepare_dialog(name);
    workspace.operations.close_context_menu();
    root.update((state) => {
      const next = { ...state, dialog: name };
      if (name === "join" || name === "create" || name === "channels") next.banner = "";
      if (name === "preferences") next.preferences_draft = { ...state.preferences };
      return next;
    });
    if (name === "nickname") {
      texts.update((state) => ({ ...state, new_nickname: latest_snapshot()?.nickname ?? "" }));
    }
  };

  const workspace = create_workspace({
    snapshot: latest_snapshot,
    preferences: () => get().preferences,
    set_preferences,
    dialog_open: () => get().dialog !== null,
    run_command,
    set_banner,
    open_dialog,
    join_channel: (name, from_dialog) => channels.flows.join_channel(name, from_dialog),
  });

  const channels = create_channels({
    latest_snapshot: () => latest_snapshot() ?? null,
    open_dialog_name: () => get().dialog,
    close_dialog,
    open_dialog,
    set_banner,
    activate_view: (id, focus) => workspace.operations.activate_view(id, focus),
    activation_count: () => workspace.operations.activation_count(),
  });

  return {
    ...setters,
    ...setters_of(texts),
    root,
    texts,
    workspace,
    channels,
    run_command,
    open_dialog,
    close_dialog,
    reconnect: () => reconnect_session(latest_snapshot(), run_command),
    submit_connect: async () => {
      const shown = latest_snapshot();
      const nickname = texts.get().connect_nickname;
      setters.set_busy(true);
      if (shown?.status === "registering" && shown.nickname_error) {
        await run_command("execute", { input: `/nick ${nickname}`, target: "Status" });
      } else if (!active()) {
        channels.flows.arm_lobby();
        if (!(await run_command("connect", { nickname }))) channels.flows.drop_lobby_selection();
      }
      setters.set_busy(false);
    },
    // The view as the session has it now: a caller's copy may hold older lines.
    prepare_report: (view, line) =>
      setters.set_report_target({ view: view_by_id(latest_snapshot(), view.id) ?? view, line: line ?? null }),
    start: () => {
      let mounted = true;
      app_version()
        .then((version) => mounted && setters.set_app_version(version))
        .catch(() => undefined);
      get_preferences()
        .then((stored) => {
          if (!mounted) return;
          texts.update((state) =>
            state.connect_nickname === ""
              ? { ...state, connect_nickname: stored.last_nickname ?? "" }
              : state,
          );
          root.update((state) => ({
            ...state,
            saved_layouts: stored.layouts,
            preferences: stored,
            preferences_draft: stored,
            preferences_loaded: true,
          }));
        })
        .catch((reason: unknown) => {
          if (!mounted) return;
          root.update((state) => ({ ...state, banner: reason_text(reason), preferences_loaded: true }));
        });
      return () => {
        mounted = false;
      };
    },
    reconcile: () => {
      const current = latest_snapshot();
      if (!current || !get().preferences_loaded) return;
      const steps = workspace.operations;
      steps.place_windows(current);
      steps.take_unread(current);
      channels.flows.confirm_join(current);
      steps.resolve_pending_query(current);
      steps.fall_back_active(current);
      if (current.status === "ready" && get().dialog === "connect") close_dialog();
      // A dismissed error of the session shows again once the session's error has changed.
      if (get().dismissed_error !== null && current.error !== get().dismissed_error) {
        setters.set_dismissed_error(null);
      }
      channels.flows.select_lobby(current);
      channels.flows.request_directory(current);
    },
  };
}
