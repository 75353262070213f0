import { act, renderHook } from "@testing-library/react";
import { createElement } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { install_fake_shell, remove_fake_shell, type FakeChannel } from "../test/fake_shell";
import { make_line, make_snapshot, make_view } from "../test/fixtures";
import { manual_clock } from "../test/manual_clock";
import { SNAPSHOT_PACE } from "./draw_pace";
import { invoke_command } from "./commands";
import { SHELL_UNAVAILABLE, reason_text } from "./shell";
import { open_snapshot_bridge, useSnapshotBridge, SYNC_FAILED, UNREADABLE_SNAPSHOT } from "./snapshot_bridge";
import type { Snapshot } from "./types";

afterEach(remove_fake_shell);

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe("command contract", () => {
  it("rejects with a text when no shell is injected, and passes refusals through", async () => {
    await expect(invoke_command("disconnect")).rejects.toBe(SHELL_UNAVAILABLE);
    install_fake_shell({
      connect: () => {
        throw "Nickname is too long";
      },
    });
    await expect(invoke_command("connect", { nickname: "x" })).rejects.toBe("Nickname is too long");
    expect(reason_text(new Error("boom"))).toBe("Error: boom");
  });
});

describe("snapshot bridge", () => {
  function open(handlers: Parameters<typeof install_fake_shell>[0] = {}) {
    const fake = install_fake_shell(handlers);
    const adopted: number[] = [];
    const errors: string[] = [];
    const close = open_snapshot_bridge({
      adopt: (snapshot) => adopted.push(snapshot.revision),
      fail: (text) => errors.push(text),
    });
    const channel = fake.channels()[0] as FakeChannel<Snapshot>;
    const acknowledged = () =>
      fake.calls.filter((c) => c.command === "acknowledge").map((c) => c.args?.revision);
    return { fake, channel, adopted, errors, close, acknowledged };
  }

  it("adopts rising or equal revisions, drops lower ones, and acknowledges every message once", async () => {
    const { channel, adopted, acknowledged, errors } = open();
    for (const revision of [3, 5, 4, 5, 9]) channel.push(make_snapshot({ revision }));
    await Promise.resolve();
    expect(adopted).toEqual([3, 5, 5, 9]);
    expect(acknowledged()).toEqual([3, 5, 4, 5, 9]);
    expect(errors).toEqual([]);
  });

  it("hands on the previous snapshot's objects wherever the next one did not change them", () => {
    const fake = install_fake_shell();
    const adopted: Snapshot[] = [];
    open_snapshot_bridge({ adopt: (snapshot) => adopted.push(snapshot), fail: () => undefined });
    const channel = fake.channels()[0] as FakeChannel<Snapshot>;
    const state = (revision: number, topic: string) =>
      JSON.parse(
        JSON.stringify(
          make_snapshot({
            revision,
            views: {
              status: make_view("status", "Status"),
              "#a": make_view("view-2", "#a", { topic, members: ["alice", "bob"] }),
              "#b": make_view("view-3", "#b", { lines: [make_line(1)] }),
            },
          }),
        ),
      ) as Snapshot;
    channel.push(state(1, "one"));
    channel.push(state(0, "zero"));
    channel.push(state(2, "two"));
    const [first, second] = adopted as [Snapshot, Snapshot];
    expect(adopted).toHaveLength(2);
    expect(second.views["#a"]!.topic).toBe("two");
    expect(second.views["#a"]!.members).toBe(first.views["#a"]!.members);
    expect(second.views["#b"]).toBe(first.views["#b"]);
  });

  it("reports a refused subscription as its text and a refused acknowledgement as the sync failure", async () => {
    const { channel, errors } = open({
      subscribe: () => Promise.reject("Session stopped"),
      acknowledge: () => Promise.reject("bad argument"),
    });
    channel.push(make_snapshot({ revision: 1 }));
    await new Promise((settled) => setTimeout(settled, 0));
    expect(errors).toEqual(["Session stopped", SYNC_FAILED]);
  });

  it("reports a snapshot it cannot read, acknowledges it, and takes the next one", async () => {
    const { channel, adopted, acknowledged, errors } = open();
    channel.push_text(JSON.stringify(make_snapshot({ revision: 1 })));
    channel.push_text(JSON.stringify(make_snapshot({ revision: 2 })).replace('"views":', '"views":x'));
    await Promise.resolve();
    expect(errors).toEqual([UNREADABLE_SNAPSHOT]);
    // The session sends nothing more until the revision in flight is acknowledged.
    expect(acknowledged()).toEqual([1, 2]);
    channel.push_text(JSON.stringify(make_snapshot({ revision: 3 })));
    await Promise.resolve();
    expect(adopted).toEqual([1, 3]);
    expect(acknowledged()).toEqual([1, 2, 3]);
    expect(errors).toEqual([UNREADABLE_SNAPSHOT]);
  });

  it("acknowledges a snapshot whose drawing throws, reports the error, and takes the next one", async () => {
    const fake = install_fake_shell();
    const adopted: number[] = [];
    const errors: string[] = [];
    open_snapshot_bridge({
      adopt: (snapshot) => {
        adopted.push(snapshot.revision);
        if (snapshot.revision === 2) throw new Error("draw failed");
      },
      fail: (text) => errors.push(text),
    });
    const channel = fake.channels()[0] as FakeChannel<Snapshot>;
    for (const revision of [1, 2, 3]) channel.push(make_snapshot({ revision }));
    await Promise.resolve();
    expect(adopted).toEqual([1, 2, 3]);
    expect(fake.calls.filter((c) => c.command === "acknowledge").map((c) => c.args?.revision)).toEqual([
      1, 2, 3,
    ]);
    expect(errors).toEqual(["Error: draw failed"]);
  });

  it("reports an unreadable message that shows no revision, acknowledging nothing", async () => {
    const { channel, acknowledged, errors } = open();
    channel.push_text("<html>");
    await Promise.resolve();
    expect(errors).toEqual([UNREADABLE_SNAPSHOT]);
    expect(acknowledged()).toEqual([]);
  });

  it("subscribes again after a message that shows no revision, and reads the new channel only", async () => {
    const { fake, channel, adopted, acknowledged } = open();
    channel.push(make_snapshot({ revision: 1 }));
    channel.push_text('{"revision"');
    await Promise.resolve();
    const channels = fake.channels() as FakeChannel<Snapshot>[];
    expect(channels).toHaveLength(2);
    channel.push(make_snapshot({ revision: 7 }));
    channels[1]?.push(make_snapshot({ revision: 2 }));
    await Promise.resolve();
    expect(adopted).toEqual([1, 2]);
    expect(acknowledged()).toEqual([1, 2]);
  });

  it("ignores messages and late rejections after it is closed", async () => {
    let refuse: (reason: string) => void = () => undefined;
    const { channel, adopted, errors, close, fake } = open({
      acknowledge: () => new Promise((_, reject) => (refuse = reject)),
    });
    channel.push(make_snapshot({ revision: 1 }));
    close();
    refuse("late");
    channel.push(make_snapshot({ revision: 2 }));
    channel.push_text('{"revision":3,');
    await Promise.resolve();
    expect(adopted).toEqual([1]);
    expect(errors).toEqual([]);
    expect(fake.calls.filter((c) => c.command === "acknowledge")).toHaveLength(1);
  });

  it("commits a received snapshot, and marks it so, before the message handler returns", async () => {
    const fake = install_fake_shell();
    function Shown() {
      return createElement("output", null, useSnapshotBridge().snapshot?.revision ?? "none");
    }
    const host = document.createElement("div");
    const root = createRoot(host);
    performance.mark("quorvel:benchmark");
    const mark = vi.spyOn(performance, "mark");
    // Outside act(): the page's own event loop, where a deferred render would not have run yet.
    const act_environment: unknown = Reflect.get(globalThis, "IS_REACT_ACT_ENVIRONMENT");
    Reflect.set(globalThis, "IS_REACT_ACT_ENVIRONMENT", false);
    try {
      flushSync(() => root.render(createElement(Shown)));
      await new Promise((settled) => setTimeout(settled, 0));
      const channel = fake.channels()[0] as FakeChannel<Snapshot>;
      channel.push(make_snapshot({ revision: 7 }));
      expect(host.textContent).toBe("7");
      expect(mark.mock.calls).toEqual([
        ["quorvel:received", { detail: 7 }],
        ["quorvel:committed", { detail: 7 }],
      ]);
    } finally {
      root.unmount();
      Reflect.set(globalThis, "IS_REACT_ACT_ENVIRONMENT", act_environment);
      mark.mockRestore();
      performance.clearMarks();
    }
  });

  it("adopts every snapshot as it arrives, acknowledges each once, and draws the latest at its pace", async () => {
    const fake = install_fake_shell();
    const { clock, advance, waiting } = manual_clock();
    advance(1000);
    const hook = renderHook(() => useSnapshotBridge(SNAPSHOT_PACE, clock));
    const { feed } = hook.result.current;
    const drawn: (number | undefined)[] = [];
    feed.on_drawn(() => drawn.push(feed.store.get().snapshot?.revision));
    await act(async () => undefined);
    const channel = fake.channels()[0] as FakeChannel<Snapshot>;
    // Two seconds of 20 snapshots a second.
    for (let revision = 1; revision <= 40; revision += 1) {
      act(() => channel.push(make_snapshot({ revision })));
      expect(hook.result.current.latest().snapshot?.revision).toBe(revision);
      act(() => advance(50));
    }
    act(() => advance(1000));
    await act(async () => undefined);
    const acknowledged = fake.calls.filter((call) => call.command === "acknowledge");
    expect(acknowledged.map((call) => call.args?.revision)).toEqual(range(1, 40));
    expect(drawn.slice(0, SNAPSHOT_PACE.burst)).toEqual(range(1, SNAPSHOT_PACE.burst));
    expect(drawn.length).toBeLessThanOrEqual(SNAPSHOT_PACE.burst + 2 * SNAPSHOT_PACE.per_second);
    expect(drawn.at(-1)).toBe(40);
    expect(waiting()).toBe(0);
    hook.unmount();
  });

  it("against a session that sends the newest state on each acknowledgement, draws every snapshot it receives", async () => {
    const { clock, advance, waiting } = manual_clock();
    // The session's side: one snapshot in flight, then only the newest; 5 ms on the way.
    const TRANSFER_MS = 5;
    let latest = 0;
    let in_flight = false;
    const published = new Map<number, number>();
    const acknowledged: [number, number][] = [];
    const received: [number, number][] = [];
    const send = () => {
      in_flight = true;
      const revision = latest;
      clock.later(() => {
        received.push([revision, clock.now()]);
        (fake.channels()[0] as FakeChannel<Snapshot>).push(make_snapshot({ revision }));
      }, TRANSFER_MS);
    };
    const publish = () => {
      latest += 1;
      published.set(latest, clock.now());
      if (!in_flight) send();
    };
    const fake = install_fake_shell({
      acknowledge: (args) => {
        const revision = args?.revision as number;
        acknowledged.push([revision, clock.now()]);
        if (revision < latest) send();
        else in_flight = false;
      },
    });
    advance(1000);
    const hook = renderHook(() => useSnapshotBridge(SNAPSHOT_PACE, clock));
    const { feed } = hook.result.current;
    const drawn: [number, number][] = [];
    feed.on_drawn(() => drawn.push([feed.store.get().snapshot!.revision, clock.now()]));
    await act(async () => undefined);
    // Three seconds of 20 lines a second, then a quiet spell and one line.
    for (let line = 0; line < 60; line += 1) {
      act(publish);
      act(() => advance(50));
    }
    act(() => advance(2000));
    const quiet_line = clock.now();
    act(publish);
    act(() => advance(1000));
    await act(async () => undefined);

    expect(drawn).toEqual(received);
    expect(acknowledged.map(([revision]) => revision)).toEqual(received.map(([revision]) => revision));
    expect(received.length).toBeLessThanOrEqual(SNAPSHOT_PACE.burst + 3 * SNAPSHOT_PACE.per_second + 2);
    expect(drawn.at(-1)).toEqual([latest, quiet_line + TRANSFER_MS]);
    expect(acknowledged.at(-1)).toEqual([latest, quiet_line + TRANSFER_MS]);
    // Each line is drawn within a period of the pace and the lead after it was published.
    const bound = 1000 / SNAPSHOT_PACE.per_second + SNAPSHOT_PACE.lead_ms!;
    for (const [revision, at] of published) {
      const shown = drawn.find(([drawn_revision]) => drawn_revision >= revision);
      expect(shown![1] - at).toBeLessThanOrEqual(bound);
    }
    expect(waiting()).toBe(0);
    hook.unmount();
  });

  it("shows an error thrown after a draw, a waiting draw's too, and keeps acknowledging", async () => {
    const fake = install_fake_shell();
    const { clock, advance } = manual_clock();
    advance(1000);
    const hook = renderHook(() => useSnapshotBridge(SNAPSHOT_PACE, clock));
    hook.result.current.feed.on_drawn(() => {
      throw new Error("reconcile failed");
    });
    await act(async () => undefined);
    const channel = fake.channels()[0] as FakeChannel<Snapshot>;
    // The burst draws at once; the third waits for its token.
    for (const revision of [1, 2, 3]) act(() => channel.push(make_snapshot({ revision })));
    act(() => advance(1000));
    await act(async () => undefined);
    expect(hook.result.current.bridgeError).toBe("Error: reconcile failed");
    expect(hook.result.current.feed.store.get().snapshot?.revision).toBe(3);
    expect(fake.calls.filter((c) => c.command === "acknowledge").map((c) => c.args?.revision)).toEqual([
      1, 2, 3,
    ]);
    hook.unmount();
  });

  it("reports a missing shell once instead of throwing", () => {
    const errors: string[] = [];
    open_snapshot_bridge({ adopt: () => undefined, fail: (text) => errors.push(text) });
    expect(errors).toEqual([SHELL_UNAVAILABLE]);
  });
});
