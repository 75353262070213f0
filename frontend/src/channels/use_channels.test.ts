import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../bridge/types";
import { install_fake_shell, remove_fake_shell, type Handler } from "../test/fake_shell";
import { make_snapshot, make_view } from "../test/fixtures";
import { create_channels, useChannels, type ChannelHost } from "./use_channels";

const ready = (fields: Partial<Snapshot> = {}) =>
  make_snapshot({ status: "ready", epoch: 1, nickname: "me", ...fields });

const with_channel = (snapshot: Snapshot, name: string, fields = {}) => ({
  ...snapshot,
  views: {
    ...snapshot.views,
    [name.toLowerCase()]: make_view("view-7", name, { joined: true, members: ["@me"], ...fields }),
  },
});

/** A scripted Desktop around the channel flows: the snapshot, dialog and banner are plain fields. */
function setup(first: Snapshot | null, handlers: Record<string, Handler> = {}) {
  const shell = install_fake_shell(handlers);
  const world = {
    snapshot: first,
    dialog: null as string | null,
    banner: "",
    activations: [] as [string, boolean][],
  };
  const host: ChannelHost = {
    latest_snapshot: () => world.snapshot,
    open_dialog_name: () => world.dialog,
    close_dialog: () => {
      world.dialog = null;
    },
    open_dialog: (name) => {
      flows().prepare_dialog(name);
      world.dialog = name;
    },
    set_banner: (text) => {
      world.banner = text;
    },
    activate_view: (id, focus) => {
      world.activations.push([id, focus]);
    },
    activation_count: () => world.activations.length,
  };
  const machine = create_channels(host);
  const hook = renderHook(() => useChannels(machine));
  const flows = () => hook.result.current;
  /** Adopts a snapshot and runs the per-snapshot channel steps, as Desktop's reconciliation does. */
  const push = (snapshot: Snapshot) =>
    act(() => {
      world.snapshot = snapshot;
      flows().confirm_join(snapshot);
      flows().request_directory(snapshot);
      flows().select_lobby(snapshot);
    });
  const executed = () => shell.calls.filter((call) => call.command === "execute").map((call) => call.args);
  return { world, flows, push, executed, shell };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  remove_fake_shell();
});

describe("join_channel", () => {
  it("waits for the snapshot that shows the channel joined", async () => {
    const { world, flows, push, executed } = setup(ready());
    world.dialog = "join";
    let answer: boolean | undefined;
    await act(async () => {
      answer = await flows().join_channel("fishing");
    });
    expect(answer).toBe(true);
    expect(executed()).toContainEqual({ input: "/join #fishing", target: "Status" });
    expect(flows().state.joining).toBe("#fishing");
    expect(await act(() => flows().join_channel("#other"))).toBe(false);

    push(ready({ revision: 2 }));
    expect(flows().state.joining).toBe("#fishing");
    push(with_channel(ready({ revision: 3 }), "#Fishing"));
    expect(flows().state.pending_join).toBeNull();
    expect(world.activations).toEqual([["view-7", true]]);
    expect(world.dialog).toBeNull();
  });

  it("keeps a pending join when its dialog closes, and activates the channel once confirmed", async () => {
    const { world, flows, push } = setup(ready());
    world.dialog = "join";
    await act(() => flows().join_channel("#fishing"));
    act(() => flows().close_join_dialog());
    expect(world.dialog).toBeNull();
    expect(flows().state.joining).toBe("#fishing");
    push(with_channel(ready({ revision: 2 }), "#fishing"));
    expect(flows().state.pending_join).toBeNull();
    expect(world.activations).toEqual([["view-7", true]]);
  });

  it("activates a joined channel without sending anything", async () => {
    const { world, flows, executed } = setup(with_channel(ready(), "#fishing"));
    world.dialog = "channels";
    expect(await act(() => flows().join_channel("#FISHING"))).toBe(true);
    expect(executed()).not.toContainEqual(expect.objectContaining({ input: "/join #FISHING" }));
    expect(world.activations).toEqual([["view-7", true]]);
    expect(world.dialog).toBeNull();
  });

  it.each([
    ["fish chips", true, "Use one name without spaces, commas or colons."],
    ["fishing", false, "Channel commands use a # prefix, for example /join #fishing."],
  ])("refuses %j (from a dialog: %s)", async (name, from_dialog, error) => {
    const { world, flows, executed } = setup(ready());
    expect(await act(() => flows().join_channel(name, from_dialog))).toBe(false);
    expect(flows().state.dialog_error).toBe(error);
    expect(world.banner).toBe(error);
    expect(executed()).toEqual([]);
  });

  it("asks to connect first while not ready", async () => {
    const { world, flows, executed } = setup(make_snapshot());
    world.dialog = "join";
    expect(await act(() => flows().join_channel("#fishing"))).toBe(false);
    expect(flows().state.dialog_error).toBe("Connect before joining a channel.");
    expect(world.banner).toBe("");
    expect(executed()).toEqual([]);
  });

  it("fails only on a newer join failure for the same channel", async () => {
    const old_failure = { sequence: 4, channel: "#fishing", message: "Cannot join channel (+i)" };
    const { world, flows, push } = setup(ready({ join_failure: old_failure }));
    await act(() => flows().join_channel("#fishing"));
    push(ready({ revision: 2, join_failure: old_failure }));
    push(ready({ revision: 3, join_failure: { ...old_failure, sequence: 5, channel: "#other" } }));
    expect(flows().state.joining).toBe("#fishing");
    push(
      ready({
        revision: 4,
        join_failure: { sequence: 6, channel: "#FISHING", message: "Cannot join channel (+b)" },
      }),
    );
    expect(flows().state.joining).toBeNull();
    expect(flows().state.dialog_error).toBe("Could not join #fishing: Cannot join channel (+b)");
    expect(world.banner).toBe("Could not join #fishing: Cannot join channel (+b)");
  });

  it("ends on a connection change", async () => {
    const { flows, push } = setup(ready());
    await act(() => flows().join_channel("#fishing"));
    push(ready({ revision: 2, epoch: 2 }));
    expect(flows().state.dialog_error).toBe(
      "Connection changed before the channel join was confirmed. Reconnect and try again.",
    );
  });

  it("shows the session's refusal", async () => {
    const { flows } = setup(ready(), {
      execute: () => Promise.reject("Session busy; try again"),
    });
    expect(await act(() => flows().join_channel("#fishing"))).toBe(false);
    expect(flows().state).toMatchObject({ joining: null, dialog_error: "Session busy; try again" });
  });

  it("times out after 15 seconds and then lets a late confirmation open the window only", async () => {
    const { world, flows, push } = setup(ready());
    await act(() => flows().join_channel("#fishing"));
    await act(() => vi.advanceTimersByTimeAsync(14_999));
    expect(flows().state.joining).toBe("#fishing");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(flows().state.dialog_error).toBe(
      "No server confirmation yet. Check Status before retrying; the join may still complete.",
    );
    push(with_channel(ready({ revision: 5 }), "#fishing"));
    expect(world.activations).toEqual([]);
  });

  it("does not let an old time-out end a newer join of the same channel", async () => {
    const { flows, push } = setup(ready());
    await act(() => flows().join_channel("#fishing"));
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    push(ready({ revision: 2, epoch: 2 }));
    push(ready({ revision: 3, epoch: 2 }));
    await act(() => flows().join_channel("#fishing"));
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    expect(flows().state.joining).toBe("#fishing");
  });
});

describe("create_channel", () => {
  const listed = (snapshot: Snapshot, generation: number, names: string[] = []) => ({
    ...snapshot,
    directory_generation: generation,
    directory_complete: true,
    directory: names.map((name) => ({ name, members: 3, topic: "" })),
  });

  async function start(game: string, text: string, topic = "") {
    const context = setup(listed(ready(), 1));
    act(() => {
      context.flows().open_create_dialog(game);
      context.flows().set_join_name(text);
      context.flows().set_create_topic(topic);
    });
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = context.flows().create_channel();
    });
    await act(() => vi.advanceTimersByTimeAsync(0));
    return { ...context, done };
  }

  it("joins the name once a fresh list shows it free", async () => {
    const { flows, push, executed, done } = await start("wow", "Ganking now westfall");
    expect(flows().state.checking).toBe(true);
    expect(executed()).toEqual([{ input: "/list", target: "Status" }]);
    push(listed(ready({ revision: 2, listing: true }), 1));
    push(listed(ready({ revision: 3 }), 2, ["#wow-other"]));
    await act(() => vi.advanceTimersByTimeAsync(50));
    await act(() => done);
    expect(executed()).toContainEqual({ input: "/join #wow-Ganking-now-westfall", target: "Status" });
    expect(flows().state).toMatchObject({ checking: false, joining: "#wow-Ganking-now-westfall" });
  });

  it("refuses a name that the fresh list holds", async () => {
    const { flows, push, done } = await start("", "fishing");
    push(listed(ready({ revision: 2 }), 2, ["#FISHING"]));
    await act(() => vi.advanceTimersByTimeAsync(50));
    await act(() => done);
    expect(flows().state).toMatchObject({
      checking: false,
      joining: null,
      dialog_error: "#fishing already exists. Choose another name, or use Join to enter it.",
    });
  });

  it("refuses when the fresh list is cut short", async () => {
    const { flows, push, done } = await start("", "fishing");
    push({ ...listed(ready({ revision: 2 }), 2), directory_truncated: true });
    await act(() => vi.advanceTimersByTimeAsync(50));
    await act(() => done);
    expect(flows().state.dialog_error).toBe(
      "Could not verify channel availability. Refresh the channel list and try again.",
    );
  });

  it("ends on a disconnect", async () => {
    const { flows, push, done } = await start("", "fishing");
    push(make_snapshot({ revision: 2, epoch: 1 }));
    await act(() => vi.advanceTimersByTimeAsync(50));
    await act(() => done);
    expect(flows().state).toMatchObject({
      checking: false,
      dialog_error: "Error: Connection changed. Reconnect before creating the channel.",
    });
  });

  it("gives up after 15 seconds without a fresh list", async () => {
    const { flows, done } = await start("", "fishing");
    await act(() => vi.advanceTimersByTimeAsync(15_050));
    await act(() => done);
    expect(flows().state.dialog_error).toBe(
      "The server did not confirm channel availability. Try again later.",
    );
  });

  it("is forgotten when abandoned", async () => {
    const { flows, push, executed, done } = await start("", "fishing");
    act(() => flows().abandon_create());
    push(listed(ready({ revision: 2 }), 2));
    await act(() => vi.advanceTimersByTimeAsync(100));
    await act(() => done);
    expect(executed().some((args) => String(args?.input).startsWith("/join"))).toBe(false);
    expect(flows().state.dialog_error).toBe("");
  });

  it.each([
    [make_snapshot(), "Connect before creating a channel."],
    [ready({ listing: true }), "A channel list is already loading. Wait and try Create again."],
    [
      with_channel(ready(), "#fishing"),
      "#fishing already exists. Choose another name, or use Join to enter it.",
    ],
  ])("refuses before asking the server (%#)", async (snapshot, error) => {
    const { flows, executed } = setup(snapshot);
    act(() => flows().set_join_name("fishing"));
    await act(() => flows().create_channel());
    expect(flows().state.dialog_error).toBe(error);
    expect(executed()).toEqual([]);
  });

  it("shows the session's refusal of the channel list", async () => {
    const { flows } = setup(ready(), {
      execute: () => Promise.reject("Session busy; try again"),
    });
    act(() => flows().set_join_name("fishing"));
    await act(() => flows().create_channel());
    expect(flows().state).toMatchObject({ checking: false, dialog_error: "Session busy; try again" });
  });

  it("refuses a topic over the server's limit", async () => {
    const { flows } = setup(ready({ topic_limit: 4 }));
    act(() => {
      flows().set_join_name("fishing");
      flows().set_create_topic("hello");
    });
    await act(() => flows().create_channel());
    expect(flows().state.dialog_error).toBe("Topic must be at most 4 UTF-8 bytes.");
  });
});

describe("confirm_topic", () => {
  const joined = (fields: Partial<Snapshot>) => with_channel(ready(fields), "#fishing");
  const result = (sequence: number, channel: string, topic: string | null, error: string | null) => ({
    topic_result: { sequence, channel, topic, error },
  });
  const unconfirmed = (failure: string) =>
    `#fishing: the optional topic was not confirmed: ${failure} If the channel was joined, it remains usable when connected.`;

  it("sends the topic once the channel is joined and ends silently when it is confirmed", async () => {
    const { world, flows, push, executed } = setup(ready(result(3, "#x", "t", null)));
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = flows().confirm_topic("#fishing", "Fish here", 1);
    });
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(executed()).toEqual([]);
    push(joined({ revision: 2, ...result(3, "#x", "t", null) }));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(executed()).toContainEqual({ input: "/topic Fish here", target: "#fishing" });
    push(joined({ revision: 3, ...result(4, "#FISHING", "Fish here", null) }));
    await act(() => vi.advanceTimersByTimeAsync(50));
    await act(() => done);
    expect(world.banner).toBe("");
  });

  it("reports a shortened topic as unconfirmed after 20 seconds", async () => {
    const { world, flows, push } = setup(joined({}));
    act(() => {
      void flows().confirm_topic("#fishing", "Fish here", 1);
    });
    await act(() => vi.advanceTimersByTimeAsync(50));
    push(joined({ revision: 2, ...result(1, "#fishing", "Fish", null) }));
    await act(() => vi.advanceTimersByTimeAsync(19_000));
    expect(world.banner).toBe("");
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(world.banner).toBe(
      unconfirmed("Error: The server did not confirm the topic. Check the channel topic before retrying."),
    );
  });

  it("reports the server's refusal", async () => {
    const { world, flows, push } = setup(joined({}));
    act(() => {
      void flows().confirm_topic("#fishing", "Fish here", 1);
    });
    await act(() => vi.advanceTimersByTimeAsync(50));
    push(joined({ revision: 2, ...result(1, "#fishing", null, "You're not a channel operator") }));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(world.banner).toBe(unconfirmed("Error: You're not a channel operator"));
  });
});

describe("per-connection steps", () => {
  it("lists the channels once per connection", () => {
    const { push, executed } = setup(null);
    push(ready({ revision: 1, listing: true }));
    push(ready({ revision: 2 }));
    push(ready({ revision: 3 }));
    push(make_snapshot({ revision: 4, epoch: 2, status: "connecting" }));
    push(ready({ revision: 5, epoch: 2 }));
    expect(executed()).toEqual([
      { input: "/list", target: "Status" },
      { input: "/list", target: "Status" },
    ]);
  });

  it("leaves the list to the user on a connection after one timed out", () => {
    const { push, executed } = setup(null);
    const not_loaded = { epoch: 2, directory_error: "Timed out on the last connection; refresh to load it" };
    push(ready({ revision: 1 }));
    push(make_snapshot({ revision: 2, status: "reconnecting", ...not_loaded }));
    push(ready({ revision: 3, ...not_loaded }));
    // The user's refresh ends the error; the connection's own list is not sent after it.
    push(ready({ revision: 4, epoch: 2, listing: true }));
    push(ready({ revision: 5, epoch: 2, directory_complete: true }));
    push(ready({ revision: 6, epoch: 3 }));
    expect(executed()).toEqual([
      { input: "/list", target: "Status" },
      { input: "/list", target: "Status" },
    ]);
  });

  it("selects the lobby once it is joined after the first connect", () => {
    const { world, flows, push } = setup(make_snapshot());
    world.dialog = "connect";
    act(() => flows().arm_lobby());
    push(with_channel(ready({ revision: 1 }), "#barrens"));
    // Only the fallback is joined: it is taken.
    expect(world.activations).toEqual([["view-7", true]]);
    expect(flows().state.lobby_armed).toBe(false);
  });

  it("keeps the lobby armed after a failed attempt and drops it for good after an activation", () => {
    const { world, flows, push } = setup(make_snapshot());
    act(() => flows().arm_lobby());
    push(make_snapshot({ revision: 1, epoch: 1, status: "connecting" }));
    push(make_snapshot({ revision: 2, epoch: 1 }));
    expect(flows().state).toMatchObject({ lobby_selection: null, lobby_armed: true });

    act(() => flows().arm_lobby());
    world.activations.push(["status", true]);
    push(with_channel(ready({ revision: 3, epoch: 2 }), "#lobby"));
    expect(flows().state).toMatchObject({ lobby_selection: null, lobby_armed: false });
    expect(world.activations).toHaveLength(1);
    act(() => flows().arm_lobby());
    expect(flows().state.lobby_selection).toBeNull();
  });
});
