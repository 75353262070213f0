import type { Snapshot } from "../bridge/types";
import { make_snapshot, make_view } from "../test/fixtures";
import {
  arm_lobby,
  confirm_join,
  CONNECTION_CHANGED,
  create_tick,
  end_join,
  initial_channel_state,
  JOIN_TIMED_OUT,
  select_lobby,
  start_create,
  start_join,
  topic_tick,
  type ChannelState,
  type TopicWatch,
} from "./channel_state";

const ready = (fields: Partial<Snapshot> = {}) =>
  make_snapshot({ status: "ready", epoch: 1, nickname: "me", ...fields });

const joined = (snapshot: Snapshot, name: string, id = "view-7") => ({
  ...snapshot,
  views: { ...snapshot.views, [name.toLowerCase()]: make_view(id, name, { joined: true }) },
});

describe("the join steps", () => {
  it("starts a pending join that its confirmation or its own end finishes, once", () => {
    const started = start_join(initial_channel_state, "fishing", true, ready(), "join");
    const pending = started.send!;
    expect(pending).toEqual({ channel: "#fishing", epoch: 1, previousFailure: 0, origin: "join" });
    expect(started.state).toMatchObject({ joining: "#fishing", pending_join: pending });
    expect(started.effects).toEqual([{ kind: "banner", text: "" }]);
    const second = start_join(started.state, "#other", true, ready(), "join");
    expect([second.answer, second.send, second.state]).toEqual([false, undefined, started.state]);

    // Confirmed from its own dialog: activated with the focus, and the dialog closes.
    const confirmed = confirm_join(started.state, joined(ready(), "#Fishing"), "join");
    expect(confirmed.state.pending_join).toBeNull();
    expect(confirmed.effects).toEqual([
      { kind: "activate", id: "view-7", focus: true },
      { kind: "close_dialog" },
    ]);
    // Confirmed while another dialog is open: activated without the focus, the dialog stays.
    expect(confirm_join(started.state, joined(ready(), "#fishing"), "help").effects).toEqual([
      { kind: "activate", id: "view-7", focus: false },
    ]);

    // The time-out of a join that already ended changes nothing.
    expect(end_join(confirmed.state, pending, JOIN_TIMED_OUT, null).state).toBe(confirmed.state);
    expect(end_join(started.state, pending, JOIN_TIMED_OUT, null)).toEqual({
      state: { ...started.state, pending_join: null, joining: null, dialog_error: JOIN_TIMED_OUT },
      effects: [{ kind: "banner", text: JOIN_TIMED_OUT }],
    });
  });

  it("activates a channel already joined and sends nothing", () => {
    const started = start_join(
      initial_channel_state,
      "#FISHING",
      true,
      joined(ready(), "#fishing"),
      "channels",
    );
    expect(started).toEqual({
      state: initial_channel_state,
      effects: [{ kind: "activate", id: "view-7", focus: true }, { kind: "close_dialog" }],
      answer: true,
    });
  });
});

describe("the create steps", () => {
  const named: ChannelState = { ...initial_channel_state, join_name: "pvp", create_game: "wow" };
  const base = ready({ directory_generation: 3, directory_complete: true });

  it("polls until a fresh, whole list answers whether the name is free", () => {
    const { state, attempt } = start_create(named, base, 1);
    expect(state).toMatchObject({ create_attempt: 1, checking: true });
    expect(attempt!.name).toBe("#wow-pvp");
    const fresh = (fields: Partial<Snapshot>) =>
      create_tick(attempt!, { ...base, directory_generation: 4, ...fields });
    expect(create_tick(attempt!, base)).toEqual({ kind: "wait" });
    expect(fresh({ listing: true })).toEqual({ kind: "wait" });
    expect(fresh({})).toEqual({ kind: "join", name: "#wow-pvp" });
    expect(fresh({ directory: [{ name: "#WOW-pvp", members: 1, topic: "" }] })).toMatchObject({
      kind: "unavailable",
    });
    expect(fresh({ directory_truncated: true })).toMatchObject({ kind: "unavailable" });
    expect(create_tick(attempt!, ready({ epoch: 2 }))).toEqual({ kind: "failed", text: CONNECTION_CHANGED });
    expect(create_tick(attempt!, null)).toEqual({ kind: "failed", text: CONNECTION_CHANGED });
  });

  it("starts nothing while an attempt or a join runs", () => {
    const running = start_create(named, base, 1).state;
    expect(start_create(running, base, 2)).toEqual({ state: running });
  });
});

describe("the topic steps", () => {
  const watch: TopicWatch = { channel: "#fishing", topic: "Fish here", epoch: 1, sent_after: null };
  const outcome = (sequence: number, topic: string | null, error: string | null = null) =>
    ({ topic_result: { sequence, channel: "#FISHING", topic, error } }) as Partial<Snapshot>;

  it("sends once joined, then waits for a newer outcome with exactly that topic", () => {
    expect(topic_tick(watch, ready())).toEqual({ kind: "wait" });
    const sent = topic_tick(watch, joined(ready(outcome(4, "old")), "#fishing"));
    expect(sent).toEqual({ kind: "send", watch: { ...watch, sent_after: 4 } });
    const after = sent.kind === "send" ? sent.watch : watch;
    expect(topic_tick(after, joined(ready(outcome(4, "Fish here")), "#fishing"))).toEqual({ kind: "wait" });
    expect(topic_tick(after, joined(ready(outcome(5, "Fish")), "#fishing"))).toEqual({ kind: "wait" });
    expect(topic_tick(after, joined(ready(outcome(5, "Fish here")), "#fishing"))).toEqual({ kind: "done" });
    expect(topic_tick(after, joined(ready(outcome(5, null, "No")), "#fishing"))).toEqual({
      kind: "failed",
      text: "Error: No",
    });
    expect(topic_tick(after, make_snapshot({ epoch: 1 }))).toMatchObject({ kind: "failed" });
  });
});

describe("the lobby selection", () => {
  it("is cancelled by any activation, cleared by a failed attempt, and selects the lobby once", () => {
    const armed = arm_lobby(initial_channel_state, 3, 0);
    expect(armed.lobby_selection).toEqual({ selection: 3, epoch: 1 });
    expect(select_lobby(armed, joined(ready(), "#lobby"), 4, null).state).toMatchObject({
      lobby_selection: null,
      lobby_armed: false,
    });
    expect(select_lobby(armed, make_snapshot({ epoch: 1 }), 3, null).state).toMatchObject({
      lobby_selection: null,
      lobby_armed: true,
    });
    expect(select_lobby(armed, joined(ready(), "#lobby"), 3, "connect").effects).toEqual([
      { kind: "activate", id: "view-7", focus: true },
    ]);
    expect(select_lobby(armed, joined(ready(), "#lobby"), 3, "help").effects).toEqual([
      { kind: "activate", id: "view-7", focus: false },
    ]);
    expect(arm_lobby({ ...initial_channel_state, lobby_armed: false }, 0, 0).lobby_selection).toBeNull();
  });
});
