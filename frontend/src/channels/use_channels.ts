import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import { invoke_command } from "../bridge/commands";
import { reason_text } from "../bridge/shell";
import type { Snapshot, View } from "../bridge/types";
import { fold_nick } from "../shared/fold_nick";
import { LOBBY } from "./catalogue";
import { availability_message, build_create_name, validate_channel_name } from "./names";
import { validate_text_field } from "./text";

/** The join that waits for a snapshot to confirm it; at most one at a time. */
export interface PendingJoin {
  channel: string;
  epoch: number;
  previousFailure: number;
  /** The dialog of the single-dialog set that was open when the join began. */
  origin: string | null;
}

export interface LobbySelection {
  /** The activation count when the selection was armed; any activation since cancels it. */
  selection: number;
  /** The epoch that the connection being started will have. */
  epoch: number;
}

export interface ChannelState {
  join_name: string;
  create_game: string;
  create_topic: string;
  pending_join: PendingJoin | null;
  joining: string | null;
  dialog_error: string;
  checking: boolean;
  create_attempt: number | null;
  listed_epoch: number | null;
  lobby_armed: boolean;
  lobby_selection: LobbySelection | null;
}

export const initial_channel_state: ChannelState = {
  join_name: LOBBY,
  create_game: "",
  create_topic: "",
  pending_join: null,
  joining: null,
  dialog_error: "",
  checking: false,
  create_attempt: null,
  listed_epoch: null,
  lobby_armed: true,
  lobby_selection: null,
};

/** What the channel flows read from and do to the rest of `Desktop`, always at the time of use. */
export interface ChannelHost {
  latest_snapshot(): Snapshot | null;
  open_dialog_name(): string | null;
  close_dialog(): void;
  /** `open_dialog` of the single-dialog set, for the Create dialog. */
  open_dialog(name: "create"): void;
  set_banner(text: string): void;
  activate_view(id: string, focus: boolean): void;
  activation_count(): number;
}

export const JOIN_TIMEOUT_MS = 15_000;
export const CREATE_TIMEOUT_MS = 15_000;
export const TOPIC_TIMEOUT_MS = 20_000;
export const POLL_MS = 50;

const CONNECT_FIRST = "Connect before creating a channel.";
const CHANNEL_DIALOGS = new Set(["join", "create", "channels"]);

function channel_dialog_open(dialog: string | null): boolean {
  return dialog !== null && CHANNEL_DIALOGS.has(dialog);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function execute(input: string, target: string): Promise<unknown> {
  return invoke_command("execute", { input, target });
}

/** The joined channel view whose name folds to the folded name. */
export function joined_channel(snapshot: Snapshot, name: string): View | undefined {
  const folded = fold_nick(name, snapshot.mapping);
  return Object.values(snapshot.views).find(
    (view) =>
      view.kind === "channel" && view.joined && fold_nick(view.name, snapshot.mapping) === folded,
  );
}

function already_exists(name: string): string {
  return `${name} already exists. Choose another name, or use Join to enter it.`;
}

export interface ChannelFlows {
  state: ChannelState;
  set_join_name(text: string): void;
  set_create_game(id: string): void;
  set_create_topic(text: string): void;
  join_channel(name: string, from_dialog?: boolean): Promise<boolean>;
  finish_join(text?: string): void;
  create_channel(): Promise<void>;
  abandon_create(): void;
  confirm_topic(channel: string, topic: string, epoch: number): Promise<void>;
  /** Opens the Create dialog with this game chosen (the empty id: Other Games / General). */
  open_create_dialog(game_id: string): void;
  /** `open_dialog`'s part for the channel state, run before the dialog shows. */
  prepare_dialog(name: string): void;
  /** Closing the Join/Create dialog: the checking phase ends, a pending join stays pending. */
  close_join_dialog(): void;
  /** Per-snapshot steps: the pending join's confirmation and the automatic channel list. */
  confirm_join(snapshot: Snapshot): void;
  request_directory(snapshot: Snapshot): void;
  /** Per-snapshot step: the one-time selection of the lobby after the first connect. */
  select_lobby(snapshot: Snapshot): void;
  /** The Connect dialog's submission starts a connection. */
  arm_lobby(): void;
  /** The connect request was refused: the pending selection goes, the lobby stays armed. */
  drop_lobby_selection(): void;
}

/**
 * The channel state of `Desktop` and the flows over it. The state is read through a reference so
 * that flows started in the same turn see each other's changes; every change re-renders.
 */
export function use_channels(host: ChannelHost): ChannelFlows {
  const ref = useRef<ChannelState>(initial_channel_state);
  const host_ref = useRef(host);
  host_ref.current = host;
  const [, render] = useReducer((count: number) => count + 1, 0);
  const attempts = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const update = useCallback((patch: Partial<ChannelState>) => {
    ref.current = { ...ref.current, ...patch };
    if (mounted.current) render();
  }, []);

  const flows = useMemo((): Omit<ChannelFlows, "state"> => {
    const now = () => host_ref.current;

    const finish_join = (text = "") => {
      update({ pending_join: null, joining: null, dialog_error: text });
      if (text !== "" && !channel_dialog_open(now().open_dialog_name())) now().set_banner(text);
    };

    const show_join_error = (text: string) => {
      update({ dialog_error: text });
      if (!channel_dialog_open(now().open_dialog_name())) now().set_banner(text);
    };

    const join_channel = async (name: string, from_dialog = true): Promise<boolean> => {
      if (ref.current.pending_join) return false;
      const checked = validate_channel_name(name);
      if ("error" in checked) {
        show_join_error(checked.error);
        return false;
      }
      if (!from_dialog && !name.startsWith("#")) {
        show_join_error("Channel commands use a # prefix, for example /join #fishing.");
        return false;
      }
      const target = checked.target;
      const snapshot = now().latest_snapshot();
      if (!snapshot || snapshot.status !== "ready") {
        finish_join("Connect before joining a channel.");
        return false;
      }
      const joined = joined_channel(snapshot, target);
      if (joined) {
        now().activate_view(joined.id, true);
        if (channel_dialog_open(now().open_dialog_name())) now().close_dialog();
        return true;
      }
      const pending: PendingJoin = {
        channel: target,
        epoch: snapshot.epoch,
        previousFailure: snapshot.join_failure?.sequence ?? 0,
        origin: now().open_dialog_name(),
      };
      update({ pending_join: pending, joining: target, dialog_error: "" });
      now().set_banner("");
      setTimeout(() => {
        if (mounted.current && ref.current.pending_join === pending) {
          finish_join(
            "No server confirmation yet. Check Status before retrying; the join may still complete.",
          );
        }
      }, JOIN_TIMEOUT_MS);
      try {
        await execute(`/join ${target}`, "Status");
        return true;
      } catch (reason) {
        // A join that already ended (connection change, time-out) is not this answer's to finish.
        if (ref.current.pending_join === pending) finish_join(reason_text(reason));
        return false;
      }
    };

    const confirm_join = (snapshot: Snapshot) => {
      const pending = ref.current.pending_join;
      if (!pending) return;
      if (snapshot.epoch !== pending.epoch || snapshot.status !== "ready") {
        finish_join(
          "Connection changed before the channel join was confirmed. Reconnect and try again.",
        );
        return;
      }
      const joined = joined_channel(snapshot, pending.channel);
      if (joined) {
        finish_join();
        const dialog = now().open_dialog_name();
        const from_origin = dialog !== null && dialog === pending.origin;
        now().activate_view(joined.id, dialog === null || from_origin);
        if (from_origin && channel_dialog_open(dialog)) now().close_dialog();
        return;
      }
      const failure = snapshot.join_failure;
      if (
        failure &&
        failure.sequence > pending.previousFailure &&
        fold_nick(failure.channel, snapshot.mapping) === fold_nick(pending.channel, snapshot.mapping)
      ) {
        finish_join(`Could not join ${pending.channel}: ${failure.message}`);
      }
    };

    const abandon_create = () => update({ create_attempt: null, checking: false });

    const confirm_topic = async (channel: string, topic: string, epoch: number) => {
      if (topic === "") return;
      const deadline = Date.now() + TOPIC_TIMEOUT_MS;
      try {
        let base_sequence: number | null = null;
        for (;;) {
          const snapshot = now().latest_snapshot();
          if (!snapshot || snapshot.epoch !== epoch || snapshot.status !== "ready") {
            throw new Error("Connection changed before the topic was confirmed.");
          }
          const fold = (text: string) => fold_nick(text, snapshot.mapping);
          if (base_sequence === null) {
            const joined = Object.values(snapshot.views).some(
              (view) => view.joined && fold(view.name) === fold(channel),
            );
            if (joined) {
              base_sequence = snapshot.topic_result?.sequence ?? 0;
              await execute(`/topic ${topic}`, channel);
              continue;
            }
          } else {
            const result = snapshot.topic_result;
            if (result && result.sequence > base_sequence && fold(result.channel) === fold(channel)) {
              if (result.error !== null) throw new Error(result.error);
              if (result.topic === topic) return;
            }
          }
          if (Date.now() >= deadline) {
            throw new Error(
              "The server did not confirm the topic. Check the channel topic before retrying.",
            );
          }
          await sleep(POLL_MS);
        }
      } catch (reason) {
        if (!mounted.current) return;
        const failure = reason_text(reason);
        now().set_banner(
          `${channel}: the optional topic was not confirmed: ${failure} ` +
            "If the channel was joined, it remains usable when connected.",
        );
      }
    };

    const create_channel = async () => {
      const start = ref.current;
      if (start.create_attempt !== null || start.pending_join) return;
      const built = build_create_name(start.join_name, start.create_game);
      if ("error" in built) {
        update({ dialog_error: built.error });
        return;
      }
      const name = built.target;
      const base = now().latest_snapshot();
      if (!base || base.status !== "ready") {
        update({ dialog_error: CONNECT_FIRST });
        return;
      }
      if (base.listing) {
        update({ dialog_error: "A channel list is already loading. Wait and try Create again." });
        return;
      }
      const topic = start.create_topic;
      const refusal = validate_text_field(topic, base.topic_limit, "Topic");
      if (refusal) {
        update({ dialog_error: refusal });
        return;
      }
      if (joined_channel(base, name)) {
        update({ dialog_error: already_exists(name) });
        return;
      }
      attempts.current += 1;
      const token = attempts.current;
      const running = () => mounted.current && ref.current.create_attempt === token;
      update({ create_attempt: token, checking: true, dialog_error: "" });
      try {
        const deadline = Date.now() + CREATE_TIMEOUT_MS;
        await execute("/list", "Status");
        let settled = false;
        while (!settled && running() && Date.now() < deadline) {
          const snapshot = now().latest_snapshot();
          if (!snapshot || snapshot.epoch !== base.epoch || snapshot.status !== "ready") {
            throw new Error("Connection changed. Reconnect before creating the channel.");
          }
          if (snapshot.directory_generation > base.directory_generation && !snapshot.listing) {
            settled = true;
            const unavailable = availability_message(snapshot, name);
            if (unavailable) {
              update({ dialog_error: unavailable });
            } else if (await join_channel(name)) {
              void confirm_topic(name, topic, base.epoch);
            }
          } else {
            await sleep(POLL_MS);
          }
        }
        if (!settled && running()) {
          update({ dialog_error: "The server did not confirm channel availability. Try again later." });
        }
      } catch (reason) {
        if (running()) update({ dialog_error: reason_text(reason) });
      } finally {
        if (running()) abandon_create();
      }
    };

    const request_directory = (snapshot: Snapshot) => {
      if (snapshot.status !== "ready" || snapshot.listing) return;
      if (ref.current.listed_epoch === snapshot.epoch) return;
      update({ listed_epoch: snapshot.epoch });
      execute("/list", "Status").catch(() => undefined);
    };

    const select_lobby = (snapshot: Snapshot) => {
      const selection = ref.current.lobby_selection;
      if (!selection) return;
      if (now().activation_count() !== selection.selection) {
        update({ lobby_selection: null, lobby_armed: false });
        return;
      }
      if (snapshot.status === "offline" && snapshot.epoch >= selection.epoch) {
        update({ lobby_selection: null });
        return;
      }
      const candidate = joined_channel(snapshot, LOBBY) ?? joined_channel(snapshot, "#barrens");
      if (snapshot.status === "ready" && candidate) {
        update({ lobby_selection: null, lobby_armed: false });
        const dialog = now().open_dialog_name();
        now().activate_view(candidate.id, dialog === null || dialog === "connect");
      }
    };

    return {
      set_join_name: (text) => update({ join_name: text, dialog_error: "" }),
      set_create_game: (id) => update({ create_game: id, dialog_error: "" }),
      set_create_topic: (text) => update({ create_topic: text }),
      join_channel,
      finish_join,
      create_channel,
      abandon_create,
      confirm_topic,
      open_create_dialog: (game_id) => {
        now().open_dialog("create");
        update({ create_game: game_id });
      },
      prepare_dialog: (name) => {
        abandon_create();
        if (CHANNEL_DIALOGS.has(name)) update({ dialog_error: "" });
        if (name === "create") update({ create_game: "", join_name: "", create_topic: "" });
      },
      close_join_dialog: () => {
        abandon_create();
        now().close_dialog();
      },
      confirm_join,
      request_directory,
      select_lobby,
      arm_lobby: () => {
        if (!ref.current.lobby_armed) return;
        update({
          lobby_selection: {
            selection: now().activation_count(),
            epoch: (now().latest_snapshot()?.epoch ?? 0) + 1,
          },
        });
      },
      drop_lobby_selection: () => update({ lobby_selection: null }),
    };
  }, [update]);
  return { ...flows, state: ref.current };
}
