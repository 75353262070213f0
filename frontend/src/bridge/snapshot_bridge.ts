import { useEffect, useMemo, useState } from "react";
import { flushSync } from "react-dom";
import { create_pacer, page_clock, SNAPSHOT_PACE, type Clock, type DrawPace } from "./draw_pace";
import { read_snapshot, type SnapshotReading } from "./read_snapshot";
import { mark_benchmark } from "./mark_benchmark";
import { invoke_command } from "./commands";
import { create_channel, current_shell, reason_text, SHELL_UNAVAILABLE, type ShellChannel } from "./shell";
import { same_frame } from "./frame";
import { create_store, useSelected, type Store } from "./store";
import type { Snapshot, SnapshotText } from "./types";
import { unreadable_revision } from "./unreadable_revision";

export const SYNC_FAILED = "Session synchronization failed. Reopen Quorvel.";
export const UNREADABLE_SNAPSHOT = "A session snapshot could not be read; the next one takes its place.";

export interface SnapshotBridgeListener {
  /** A snapshot was adopted: the first one, or one whose revision is not below the adopted one. */
  adopt(snapshot: Snapshot): void;
  /** The bridge failed with this text; it never clears. */
  fail(text: string): void;
  /**
   * When present, takes each adopted snapshot's acknowledgement, to send when the page is ready to
   * draw the next one: the session sends nothing newer until then. Without it, each is sent at once.
   */
  hold?(acknowledge: () => void): void;
}

/**
 * Subscribes a new push channel to the session's snapshots. Every message is acknowledged exactly
 * once, adopted or not: an adopted one when the listener's `hold` lets it go. A lower revision
 * than the adopted one is dropped (the session may resend the current revision after a new
 * subscription, which is adopted). A message that cannot be read is reported, and acknowledged
 * when its revision shows, since the session sends nothing more until then; when none shows, a new
 * subscription takes the channel's place, which the session answers with its latest snapshot. The
 * next snapshot is complete, so nothing is lost but the one. A listener that throws while adopting
 * is reported, and the snapshot acknowledged at once. An adopted snapshot shares with the one
 * before it every part that did not change. Returns the function that detaches the bridge, after
 * which late messages and rejections change nothing.
 */
export function open_snapshot_bridge(listener: SnapshotBridgeListener): () => void {
  let gone = false;
  let adopted: SnapshotReading | undefined;
  if (!current_shell()) {
    listener.fail(SHELL_UNAVAILABLE);
    return () => undefined;
  }
  const acknowledge = (revision: number) => {
    if (gone) return;
    invoke_command("acknowledge", { revision }).catch(() => {
      if (!gone) listener.fail(SYNC_FAILED);
    });
  };
  const detach = (channel: ShellChannel<SnapshotText>) => {
    channel.onmessage = () => undefined;
    channel.onunreadable = () => undefined;
  };
  const unreadable = (channel: ShellChannel<SnapshotText>, text: string) => {
    listener.fail(UNREADABLE_SNAPSHOT);
    const revision = unreadable_revision(text);
    if (revision !== undefined) {
      acknowledge(revision);
    } else {
      detach(channel);
      current = subscribe();
    }
  };
  const subscribe = (): ShellChannel<SnapshotText> => {
    // The texts come unparsed: each is read against the adopted one, parsing only what changed.
    const channel = create_channel<SnapshotText>(undefined, { text: true });
    channel.onmessage = (text: SnapshotText) => {
      if (gone) return;
      let reading: SnapshotReading;
      try {
        reading = read_snapshot(text, adopted);
      } catch {
        unreadable(channel, text);
        return;
      }
      const snapshot = reading.value as Snapshot;
      mark_benchmark("quorvel:received", snapshot.revision);
      let sent = false;
      const once = () => {
        if (sent) return;
        sent = true;
        acknowledge(snapshot.revision);
      };
      if (adopted !== undefined && snapshot.revision < (adopted.value as Snapshot).revision) {
        once();
        return;
      }
      adopted = reading;
      try {
        listener.adopt(snapshot);
        if (listener.hold) listener.hold(once);
        else once();
      } catch (error) {
        // A fault in drawing it must not stop the session's snapshots, which wait for this.
        listener.fail(reason_text(error));
        once();
      }
    };
    invoke_command("subscribe", { channel }).catch((reason: unknown) => {
      if (!gone) listener.fail(reason_text(reason));
    });
    return channel;
  };
  let current = subscribe();
  return () => {
    gone = true;
    detach(current);
  };
}

export interface SnapshotBridgeState {
  snapshot: Snapshot | undefined;
  bridgeError: string;
}

/** The drawn state, for the parts of the page that take what they show from it themselves. */
export interface SnapshotFeed {
  store: Store<SnapshotBridgeState>;
  /** Calls `listener` after each draw of a snapshot has committed; the answer detaches it. */
  on_drawn(listener: () => void): () => void;
}

export interface SnapshotBridge extends SnapshotBridgeState {
  /**
   * The bridge's state now, for readers outside a render: the snapshot adopted last, which may be
   * ahead of the one drawn. Stable for the bridge's life.
   */
  latest(): SnapshotBridgeState;
  /** Stable for the bridge's life. */
  feed: SnapshotFeed;
}

const drawn_snapshot = (state: SnapshotBridgeState) => state.snapshot;
const drawn_error = (state: SnapshotBridgeState) => state.bridgeError;

/**
 * The snapshot bridge as the root component uses it, once. Every snapshot is adopted as it
 * arrives; what is drawn is the adopted snapshot at the pace of `pace`. Each is acknowledged when
 * the pace would draw the next one on arrival, so that the session, which sends only the newest
 * state on an acknowledgement, sends about one snapshot a draw, each just before its draw. The
 * root renders again only for a snapshot that changes more than transcripts (`same_frame`): its
 * `snapshot` may hold older lines than the feed, from which each window takes its own.
 */
export function useSnapshotBridge(pace: DrawPace = SNAPSHOT_PACE, clock: Clock = page_clock): SnapshotBridge {
  const [bridge] = useState(() => {
    const store = create_store<SnapshotBridgeState>({ snapshot: undefined, bridgeError: "" });
    const drawn = new Set<() => void>();
    let adopted: Snapshot | undefined;
    const fail = (text: string) => store.update((previous) => ({ ...previous, bridgeError: text }));
    const pacer = create_pacer(
      pace,
      () => {
        try {
          // Drawn before the task that calls it ends, rather than behind whatever the page's event
          // loop holds next (the next snapshot's delivery, timers, a frame).
          flushSync(() => store.update((previous) => ({ ...previous, snapshot: adopted })));
          if (adopted) mark_benchmark("quorvel:committed", adopted.revision);
          for (const listener of [...drawn]) listener();
        } catch (error) {
          // Also when the draw is a waiting one, outside the bridge's delivery.
          fail(reason_text(error));
        }
      },
      clock,
    );
    const feed: SnapshotFeed = {
      store,
      on_drawn(listener) {
        drawn.add(listener);
        return () => drawn.delete(listener);
      },
    };
    return {
      feed,
      pacer,
      fail,
      adopt: (snapshot: Snapshot) => {
        adopted = snapshot;
        pacer.changed();
      },
      hold: (acknowledge: () => void) => pacer.when_ready(acknowledge),
      latest: (): SnapshotBridgeState => ({ ...store.get(), snapshot: adopted }),
    };
  });
  useEffect(() => {
    const close = open_snapshot_bridge({ adopt: bridge.adopt, fail: bridge.fail, hold: bridge.hold });
    return () => {
      close();
      bridge.pacer.stop();
    };
  }, [bridge]);
  const snapshot = useSelected(bridge.feed.store, drawn_snapshot, same_frame);
  const bridgeError = useSelected(bridge.feed.store, drawn_error);
  return useMemo(
    () => ({ snapshot, bridgeError, latest: bridge.latest, feed: bridge.feed }),
    [snapshot, bridgeError, bridge],
  );
}
