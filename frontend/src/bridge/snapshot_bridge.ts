import { useEffect, useMemo, useState } from "react";
import { flushSync } from "react-dom";
import { create_pacer, page_clock, SNAPSHOT_PACE, type Clock, type DrawPace } from "./draw_pace";
import { keep_unchanged } from "./keep_unchanged";
import { mark_benchmark } from "./mark_benchmark";
import { invoke_command } from "./commands";
import { create_channel, current_shell, reason_text, SHELL_UNAVAILABLE } from "./shell";
import { create_store, useStore } from "./store";
import type { Snapshot } from "./types";

export const SYNC_FAILED = "Session synchronization failed. Reopen Quorvel.";

export interface SnapshotBridgeListener {
  /** A snapshot was adopted: the first one, or one whose revision is not below the adopted one. */
  adopt(snapshot: Snapshot): void;
  /** The bridge failed with this text; it never clears. */
  fail(text: string): void;
}

/**
 * Subscribes a new push channel to the session's snapshots. Every message is acknowledged exactly
 * once, adopted or not; a lower revision than the adopted one is dropped (the session may resend the
 * current revision after a new subscription, which is adopted). An adopted snapshot shares with the
 * one before it every part that did not change. Returns the function that detaches the bridge,
 * after which late messages and rejections change nothing.
 */
export function open_snapshot_bridge(listener: SnapshotBridgeListener): () => void {
  let gone = false;
  let adopted: Snapshot | undefined;
  if (!current_shell()) {
    listener.fail(SHELL_UNAVAILABLE);
    return () => undefined;
  }
  const channel = create_channel<Snapshot>();
  channel.onmessage = (snapshot: Snapshot) => {
    if (gone) return;
    mark_benchmark("quorvel:received", snapshot.revision);
    if (adopted === undefined || snapshot.revision >= adopted.revision) {
      adopted = keep_unchanged(adopted, snapshot);
      listener.adopt(adopted);
    }
    invoke_command("acknowledge", { revision: snapshot.revision }).catch(() => {
      if (!gone) listener.fail(SYNC_FAILED);
    });
  };
  invoke_command("subscribe", { channel }).catch((reason: unknown) => {
    if (!gone) listener.fail(reason_text(reason));
  });
  return () => {
    gone = true;
    channel.onmessage = () => undefined;
  };
}

export interface SnapshotBridgeState {
  snapshot: Snapshot | undefined;
  bridgeError: string;
}

export interface SnapshotBridge extends SnapshotBridgeState {
  /**
   * The bridge's state now, for readers outside a render: the snapshot adopted last, which may be
   * ahead of the one drawn. Stable for the bridge's life.
   */
  latest(): SnapshotBridgeState;
}

/**
 * The snapshot bridge as the root component uses it, once. Every snapshot is adopted and
 * acknowledged as it arrives; what renders is the adopted snapshot at the pace of `pace`.
 */
export function useSnapshotBridge(pace: DrawPace = SNAPSHOT_PACE, clock: Clock = page_clock): SnapshotBridge {
  const [bridge] = useState(() => {
    const shown = create_store<SnapshotBridgeState>({ snapshot: undefined, bridgeError: "" });
    let adopted: Snapshot | undefined;
    // Drawn before the task that calls it ends, rather than behind whatever the page's event loop
    // holds next (the next snapshot's delivery, timers, a frame).
    const pacer = create_pacer(
      pace,
      () => flushSync(() => shown.update((previous) => ({ ...previous, snapshot: adopted }))),
      clock,
    );
    return {
      shown,
      pacer,
      adopt: (snapshot: Snapshot) => {
        adopted = snapshot;
        pacer.changed();
      },
      latest: (): SnapshotBridgeState => ({ ...shown.get(), snapshot: adopted }),
    };
  });
  useEffect(() => {
    const close = open_snapshot_bridge({
      adopt: bridge.adopt,
      fail: (text) => bridge.shown.update((previous) => ({ ...previous, bridgeError: text })),
    });
    return () => {
      close();
      bridge.pacer.stop();
    };
  }, [bridge]);
  const state = useStore(bridge.shown);
  const snapshot = state.snapshot;
  useEffect(() => {
    if (snapshot) mark_benchmark("quorvel:committed", snapshot.revision);
  }, [snapshot]);
  return useMemo(() => ({ ...state, latest: bridge.latest }), [state, bridge]);
}
