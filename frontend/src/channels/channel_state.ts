// The channel flows as pure steps: each takes the channel state and what the page shows at that
// moment, and answers the next state with what the rest of the page must do. Timers, polling and
// the session's answers stay with the caller (useChannels), so every decision here is testable
// without them.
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

/** What a step asks of the rest of the page, in this order. */
export type ChannelEffect =
  | { kind: "banner"; text: string }
  | { kind: "activate"; id: string; focus: boolean }
  | { kind: "close_dialog" };

export interface Step {
  state: ChannelState;
  effects: ChannelEffect[];
}

export const JOIN_TIMED_OUT =
  "No server confirmation yet. Check Status before retrying; the join may still complete.";
const CONNECT_TO_JOIN = "Connect before joining a channel.";
const CONNECT_TO_CREATE = "Connect before creating a channel.";
const CHANNEL_DIALOGS = new Set(["join", "create", "channels"]);

/** The Join, Create or channel browser dialog is open: join errors show there, not in the banner. */
export function channel_dialog_open(dialog: string | null): boolean {
  return dialog !== null && CHANNEL_DIALOGS.has(dialog);
}

/** The joined channel view whose name folds to the folded name. */
export function joined_channel(snapshot: Snapshot, name: string): View | undefined {
  const folded = fold_nick(name, snapshot.mapping);
  return Object.values(snapshot.views).find(
    (view) => view.kind === "channel" && view.joined && fold_nick(view.name, snapshot.mapping) === folded,
  );
}

function already_exists(name: string): string {
  return `${name} already exists. Choose another name, or use Join to enter it.`;
}

function show_error(state: ChannelState, text: string, dialog: string | null): Step {
  return {
    state: { ...state, dialog_error: text },
    effects: channel_dialog_open(dialog) ? [] : [{ kind: "banner", text }],
  };
}

/** Ends the pending join (if any) with a text for the dialogs, and the banner when none is open. */
export function finish_join(state: ChannelState, text: string, dialog: string | null): Step {
  const next = { ...state, pending_join: null, joining: null, dialog_error: text };
  const shown = text !== "" && !channel_dialog_open(dialog);
  return { state: next, effects: shown ? [{ kind: "banner", text }] : [] };
}

export interface JoinStart extends Step {
  /** The answer of `join_channel` when nothing is sent; otherwise the session's answer decides. */
  answer: boolean;
  /** The join to send, now pending. */
  send?: PendingJoin;
}

/** `join_channel`: checks the name, activates a channel already joined, or starts a pending join. */
export function start_join(
  state: ChannelState,
  name: string,
  from_dialog: boolean,
  snapshot: Snapshot | null,
  dialog: string | null,
): JoinStart {
  if (state.pending_join) return { state, effects: [], answer: false };
  const checked = validate_channel_name(name);
  if ("error" in checked) return { ...show_error(state, checked.error, dialog), answer: false };
  if (!from_dialog && !name.startsWith("#")) {
    const hint = "Channel commands use a # prefix, for example /join #fishing.";
    return { ...show_error(state, hint, dialog), answer: false };
  }
  const target = checked.target;
  if (!snapshot || snapshot.status !== "ready") {
    return { ...finish_join(state, CONNECT_TO_JOIN, dialog), answer: false };
  }
  const joined = joined_channel(snapshot, target);
  if (joined) {
    const effects: ChannelEffect[] = [{ kind: "activate", id: joined.id, focus: true }];
    if (channel_dialog_open(dialog)) effects.push({ kind: "close_dialog" });
    return { state, effects, answer: true };
  }
  const pending: PendingJoin = {
    channel: target,
    epoch: snapshot.epoch,
    previousFailure: snapshot.join_failure?.sequence ?? 0,
    origin: dialog,
  };
  return {
    state: { ...state, pending_join: pending, joining: target, dialog_error: "" },
    effects: [{ kind: "banner", text: "" }],
    answer: true,
    send: pending,
  };
}

/**
 * The end of one pending join by its own time-out or refusal; a join that already ended
 * (confirmed, connection changed, or a newer one) is not this one's to finish.
 */
export function end_join(
  state: ChannelState,
  pending: PendingJoin,
  text: string,
  dialog: string | null,
): Step {
  if (state.pending_join !== pending) return { state, effects: [] };
  return finish_join(state, text, dialog);
}

/** Per snapshot: confirms, fails or keeps waiting for the pending join. */
export function confirm_join(state: ChannelState, snapshot: Snapshot, dialog: string | null): Step {
  const pending = state.pending_join;
  if (!pending) return { state, effects: [] };
  if (snapshot.epoch !== pending.epoch || snapshot.status !== "ready") {
    const changed = "Connection changed before the channel join was confirmed. Reconnect and try again.";
    return finish_join(state, changed, dialog);
  }
  const joined = joined_channel(snapshot, pending.channel);
  if (joined) {
    const done = finish_join(state, "", dialog);
    const from_origin = dialog !== null && dialog === pending.origin;
    done.effects.push({ kind: "activate", id: joined.id, focus: dialog === null || from_origin });
    if (from_origin && channel_dialog_open(dialog)) done.effects.push({ kind: "close_dialog" });
    return done;
  }
  const failure = snapshot.join_failure;
  if (
    failure &&
    failure.sequence > pending.previousFailure &&
    fold_nick(failure.channel, snapshot.mapping) === fold_nick(pending.channel, snapshot.mapping)
  ) {
    return finish_join(state, `Could not join ${pending.channel}: ${failure.message}`, dialog);
  }
  return { state, effects: [] };
}

/** A create attempt that checks a fresh channel list before joining. */
export interface CreateAttempt {
  token: number;
  name: string;
  topic: string;
  /** The snapshot when the attempt started. */
  base: Snapshot;
}

/**
 * `create_channel`'s checks before anything is sent: the state with the refusal in `dialog_error`,
 * or the state of a running attempt and the attempt.
 */
export function start_create(
  state: ChannelState,
  snapshot: Snapshot | null,
  token: number,
): { state: ChannelState; attempt?: CreateAttempt } {
  if (state.create_attempt !== null || state.pending_join) return { state };
  const refuse = (text: string) => ({ state: { ...state, dialog_error: text } });
  const built = build_create_name(state.join_name, state.create_game);
  if ("error" in built) return refuse(built.error);
  const name = built.target;
  if (!snapshot || snapshot.status !== "ready") return refuse(CONNECT_TO_CREATE);
  if (snapshot.listing) return refuse("A channel list is already loading. Wait and try Create again.");
  const topic = state.create_topic;
  const refusal = validate_text_field(topic, snapshot.topic_limit, "Topic");
  if (refusal) return refuse(refusal);
  if (joined_channel(snapshot, name)) return refuse(already_exists(name));
  return {
    state: { ...state, create_attempt: token, checking: true, dialog_error: "" },
    attempt: { token, name, topic, base: snapshot },
  };
}

export type CreateTick =
  | { kind: "wait" }
  | { kind: "failed"; text: string }
  | { kind: "unavailable"; text: string }
  | { kind: "join"; name: string };

export const CONNECTION_CHANGED = "Error: Connection changed. Reconnect before creating the channel.";
export const CREATE_UNCONFIRMED = "The server did not confirm channel availability. Try again later.";

/** One poll of a create attempt: the fresh list has come, the connection changed, or wait. */
export function create_tick(attempt: CreateAttempt, snapshot: Snapshot | null): CreateTick {
  const { base, name } = attempt;
  if (!snapshot || snapshot.epoch !== base.epoch || snapshot.status !== "ready") {
    return { kind: "failed", text: CONNECTION_CHANGED };
  }
  if (snapshot.directory_generation <= base.directory_generation || snapshot.listing) {
    return { kind: "wait" };
  }
  const unavailable = availability_message(snapshot, name);
  return unavailable ? { kind: "unavailable", text: unavailable } : { kind: "join", name };
}

/** The attempt's text for the dialog, while that attempt is still the running one. */
export function create_failed(state: ChannelState, token: number, text: string): ChannelState {
  return state.create_attempt === token ? { ...state, dialog_error: text } : state;
}

/** Ends the checking phase; a later answer of the abandoned attempt changes nothing. */
export function abandon_create(state: ChannelState): ChannelState {
  return state.create_attempt === null && !state.checking
    ? state
    : { ...state, create_attempt: null, checking: false };
}

/** The confirmation of a new channel's topic, from joining to the server's answer. */
export interface TopicWatch {
  channel: string;
  topic: string;
  epoch: number;
  /** The topic outcome's sequence when the topic was sent; null before it is sent. */
  sent_after: number | null;
}

export type TopicTick =
  | { kind: "wait" }
  | { kind: "send"; watch: TopicWatch }
  | { kind: "done" }
  | { kind: "failed"; text: string };

export const TOPIC_UNCONFIRMED =
  "Error: The server did not confirm the topic. Check the channel topic before retrying.";

/** One poll of the topic confirmation. */
export function topic_tick(watch: TopicWatch, snapshot: Snapshot | null): TopicTick {
  if (!snapshot || snapshot.epoch !== watch.epoch || snapshot.status !== "ready") {
    return { kind: "failed", text: "Error: Connection changed before the topic was confirmed." };
  }
  const fold = (text: string) => fold_nick(text, snapshot.mapping);
  const channel = fold(watch.channel);
  if (watch.sent_after === null) {
    const joined = Object.values(snapshot.views).some((view) => view.joined && fold(view.name) === channel);
    if (!joined) return { kind: "wait" };
    return { kind: "send", watch: { ...watch, sent_after: snapshot.topic_result?.sequence ?? 0 } };
  }
  const result = snapshot.topic_result;
  if (result && result.sequence > watch.sent_after && fold(result.channel) === channel) {
    if (result.error !== null) return { kind: "failed", text: `Error: ${result.error}` };
    if (result.topic === watch.topic) return { kind: "done" };
  }
  return { kind: "wait" };
}

/** The banner for a topic that was not confirmed. */
export function topic_not_confirmed(channel: string, failure: string): string {
  return (
    `${channel}: the optional topic was not confirmed: ${failure} ` +
    "If the channel was joined, it remains usable when connected."
  );
}

/**
 * Per snapshot: once per connection that is ready and not listing, "/list" goes out, unless the
 * directory already carries an error (the last connection's list timed out): then it waits for
 * the user's refresh, as a list that slow would end this connection too.
 */
export function request_directory(
  state: ChannelState,
  snapshot: Snapshot,
): { state: ChannelState; send: boolean } {
  if (snapshot.status !== "ready" || snapshot.listing || state.listed_epoch === snapshot.epoch) {
    return { state, send: false };
  }
  return { state: { ...state, listed_epoch: snapshot.epoch }, send: snapshot.directory_error === null };
}

/** The Connect dialog starts a connection: the lobby will be selected unless disarmed. */
export function arm_lobby(state: ChannelState, activation_count: number, epoch: number): ChannelState {
  if (!state.lobby_armed) return state;
  return { ...state, lobby_selection: { selection: activation_count, epoch: epoch + 1 } };
}

/** Per snapshot: the one-time selection of the lobby, or its fallback, after the first connect. */
export function select_lobby(
  state: ChannelState,
  snapshot: Snapshot,
  activation_count: number,
  dialog: string | null,
): Step {
  const selection = state.lobby_selection;
  if (!selection) return { state, effects: [] };
  if (activation_count !== selection.selection) {
    return { state: { ...state, lobby_selection: null, lobby_armed: false }, effects: [] };
  }
  if (snapshot.status === "offline" && snapshot.epoch >= selection.epoch) {
    return { state: { ...state, lobby_selection: null }, effects: [] };
  }
  const candidate = joined_channel(snapshot, LOBBY) ?? joined_channel(snapshot, "#barrens");
  if (snapshot.status !== "ready" || !candidate) return { state, effects: [] };
  const focus = dialog === null || dialog === "connect";
  return {
    state: { ...state, lobby_selection: null, lobby_armed: false },
    effects: [{ kind: "activate", id: candidate.id, focus }],
  };
}

/** `open_dialog`'s part of the channel state, before the dialog shows. */
export function prepare_dialog(state: ChannelState, name: string): ChannelState {
  let next = abandon_create(state);
  if (CHANNEL_DIALOGS.has(name)) next = { ...next, dialog_error: "" };
  if (name === "create") next = { ...next, create_game: "", join_name: "", create_topic: "" };
  return next;
}
