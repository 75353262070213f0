import { useEffect, useMemo, useState } from "react";
import { flushSync } from "react-dom";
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
  /** The bridge's state now, for readers outside a render; stable for the bridge's life. */
  latest(): SnapshotBridgeState;
}

/** The snapshot bridge as the root component uses it, once. */
export function useSnapshotBridge(): SnapshotBridge {
  const [store] = useState(() => create_store<SnapshotBridgeState>({ snapshot: undefined, bridgeError: "" }));
  useEffect(
    () =>
      open_snapshot_bridge({
        // Rendered before the message's task ends, rather than behind whatever the page's
        // event loop holds next (the next snapshot's delivery, timers, a frame).
        adopt: (snapshot) => flushSync(() => store.update((previous) => ({ ...previous, snapshot }))),
        fail: (text) => store.update((previous) => ({ ...previous, bridgeError: text })),
      }),
    [store],
  );
  const state = useStore(store);
  const snapshot = state.snapshot;
  useEffect(() => {
    if (snapshot) mark_benchmark("quorvel:committed", snapshot.revision);
  }, [snapshot]);
  return useMemo(() => ({ ...state, latest: store.get }), [state, store]);
}
