import { useEffect, useMemo } from "react";
import { invoke_command } from "../bridge/commands";
import { reason_text } from "../bridge/shell";
import type { Snapshot } from "../bridge/types";
import { create_store, useStore, type Store } from "../bridge/store";
import {
  abandon_create,
  arm_lobby,
  confirm_join,
  CREATE_UNCONFIRMED,
  create_failed,
  create_tick,
  end_join,
  finish_join,
  initial_channel_state,
  JOIN_TIMED_OUT,
  prepare_dialog,
  request_directory,
  select_lobby,
  start_create,
  start_join,
  topic_not_confirmed,
  topic_tick,
  TOPIC_UNCONFIRMED,
  type ChannelEffect,
  type ChannelState,
  type Step,
  type TopicWatch,
} from "./channel_state";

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

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function execute(input: string, target: string): Promise<unknown> {
  return invoke_command("execute", { input, target });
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

export interface ChannelMachine {
  store: Store<ChannelState>;
  flows: Omit<ChannelFlows, "state">;
  /** Mounts the flows; the answer unmounts them, after which timers and late answers do nothing. */
  attach(): () => void;
}

/**
 * The channel state of one `Desktop` in one store and the flows over it. The host's functions are
 * read at the time of use; flows started in the same turn see each other's changes.
 */
export function create_channels(host: ChannelHost): ChannelMachine {
  const store = create_store(initial_channel_state);
  let mounted = false;
  let attempts = 0;

  const set = (patch: Partial<ChannelState>) => store.update((state) => ({ ...state, ...patch }));

  const run = (effects: ChannelEffect[]) => {
    for (const effect of effects) {
      if (effect.kind === "banner") host.set_banner(effect.text);
      else if (effect.kind === "activate") host.activate_view(effect.id, effect.focus);
      else host.close_dialog();
    }
  };

  /** Applies a step to the state as it is now and carries out what it asks. */
  const apply = (step: (state: ChannelState, dialog: string | null) => Step) => {
    const { state, effects } = step(store.get(), host.open_dialog_name());
    store.update(() => state);
    run(effects);
  };

  const join_channel = async (name: string, from_dialog = true): Promise<boolean> => {
    const started = start_join(
      store.get(),
      name,
      from_dialog,
      host.latest_snapshot(),
      host.open_dialog_name(),
    );
    store.update(() => started.state);
    run(started.effects);
    const pending = started.send;
    if (!pending) return started.answer;
    setTimeout(() => {
      if (mounted) apply((state, dialog) => end_join(state, pending, JOIN_TIMED_OUT, dialog));
    }, JOIN_TIMEOUT_MS);
    try {
      await execute(`/join ${pending.channel}`, "Status");
      return true;
    } catch (reason) {
      apply((state, dialog) => end_join(state, pending, reason_text(reason), dialog));
      return false;
    }
  };

  const confirm_topic = async (channel: string, topic: string, epoch: number) => {
    if (topic === "") return;
    const deadline = Date.now() + TOPIC_TIMEOUT_MS;
    let watch: TopicWatch = { channel, topic, epoch, sent_after: null };
    let failure: string;
    try {
      for (;;) {
        const tick = topic_tick(watch, host.latest_snapshot());
        if (tick.kind === "done") return;
        if (tick.kind === "failed") {
          failure = tick.text;
          break;
        }
        if (tick.kind === "send") {
          watch = tick.watch;
          await execute(`/topic ${topic}`, channel);
          continue;
        }
        if (Date.now() >= deadline) {
          failure = TOPIC_UNCONFIRMED;
          break;
        }
        await sleep(POLL_MS);
      }
    } catch (reason) {
      failure = reason_text(reason);
    }
    if (mounted) host.set_banner(topic_not_confirmed(channel, failure));
  };

  const create_channel = async () => {
    attempts += 1;
    const started = start_create(store.get(), host.latest_snapshot(), attempts);
    store.update(() => started.state);
    const attempt = started.attempt;
    if (!attempt) return;
    const running = () => mounted && store.get().create_attempt === attempt.token;
    const fail = (text: string) => {
      if (running()) store.update((state) => create_failed(state, attempt.token, text));
    };
    try {
      const deadline = Date.now() + CREATE_TIMEOUT_MS;
      await execute("/list", "Status");
      let settled = false;
      while (!settled && running() && Date.now() < deadline) {
        const tick = create_tick(attempt, host.latest_snapshot());
        if (tick.kind === "wait") {
          await sleep(POLL_MS);
          continue;
        }
        settled = true;
        if (tick.kind === "failed" || tick.kind === "unavailable") {
          fail(tick.text);
        } else if (await join_channel(tick.name)) {
          void confirm_topic(tick.name, attempt.topic, attempt.base.epoch);
        }
      }
      if (!settled) fail(CREATE_UNCONFIRMED);
    } catch (reason) {
      fail(reason_text(reason));
    } finally {
      if (running()) store.update(abandon_create);
    }
  };

  const flows: Omit<ChannelFlows, "state"> = {
    set_join_name: (text) => set({ join_name: text, dialog_error: "" }),
    set_create_game: (id) => set({ create_game: id, dialog_error: "" }),
    set_create_topic: (text) => set({ create_topic: text }),
    join_channel,
    finish_join: (text = "") => apply((state, dialog) => finish_join(state, text, dialog)),
    create_channel,
    abandon_create: () => store.update(abandon_create),
    confirm_topic,
    open_create_dialog: (game_id) => {
      host.open_dialog("create");
      set({ create_game: game_id });
    },
    prepare_dialog: (name) => store.update((state) => prepare_dialog(state, name)),
    close_join_dialog: () => {
      store.update(abandon_create);
      host.close_dialog();
    },
    confirm_join: (snapshot) => apply((state, dialog) => confirm_join(state, snapshot, dialog)),
    request_directory: (snapshot) => {
      const requested = request_directory(store.get(), snapshot);
      store.update(() => requested.state);
      if (requested.send) execute("/list", "Status").catch(() => undefined);
    },
    select_lobby: (snapshot) =>
      apply((state, dialog) => select_lobby(state, snapshot, host.activation_count(), dialog)),
    arm_lobby: () =>
      store.update((state) => arm_lobby(state, host.activation_count(), host.latest_snapshot()?.epoch ?? 0)),
    drop_lobby_selection: () => set({ lobby_selection: null }),
  };

  return {
    store,
    flows,
    attach: () => {
      mounted = true;
      return () => {
        mounted = false;
      };
    },
  };
}

/** The channel flows for rendering: their state, rendering again on every change, and the flows. */
export function useChannels(machine: ChannelMachine): ChannelFlows {
  const state = useStore(machine.store);
  useEffect(() => machine.attach(), [machine]);
  return useMemo(() => ({ ...machine.flows, state }), [machine, state]);
}
