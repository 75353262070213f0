import { useEffect, useState } from "react";
import { useLatest } from "./use_latest";

/** Runs work once the typing has paused. */
export interface Pauses {
  /** Runs `run` once the pause has passed; the answer cancels it. */
  after_pause(run: () => void): () => void;
}

/**
 * Below what people notice as a delay after their last key, and above the gap between the keys of
 * a quick run of typing, so that the work waits for the run to end.
 */
export const TYPING_PAUSE_MS = 100;

export const typing_pauses: Pauses = {
  after_pause(run) {
    const timer = setTimeout(run, TYPING_PAUSE_MS);
    return () => clearTimeout(timer);
  },
};

/**
 * `value`, once it has stayed for a pause in the typing, and a way to show it at once. A key that
 * changes more than its own field (a filtered list, a preview) would have its frame wait for all
 * of that to be laid out and painted, tens of milliseconds in a full window, and the next key wait
 * behind that frame; with what follows from the key read through this, each key paints its field
 * alone and the rest is drawn once, from the latest value, when the keys stop coming. Leaving the
 * field, or a key that acts on what follows from it, calls for it at once.
 */
export function useAfterTyping<T>(value: T, pauses: Pauses = typing_pauses): [T, () => void] {
  const [shown, set_shown] = useState(value);
  // At once means the value of the latest commit, also right after a change made in the same event.
  const latest = useLatest(value);
  // Each change cancels the wait of the one before it, and leaving cancels the last.
  useEffect(() => {
    if (Object.is(value, shown)) return;
    return pauses.after_pause(() => set_shown(() => value));
  }, [value, shown, pauses]);
  return [shown, () => set_shown(() => latest.current)];
}
