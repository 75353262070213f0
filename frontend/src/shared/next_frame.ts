import { useEffect, useRef, useState } from "react";

/** Runs work once the next frame has been drawn. */
export interface Frames {
  /** Runs `run` after the next frame has been drawn; the answer cancels it. */
  after_next(run: () => void): () => void;
}

export const page_frames: Frames = {
  after_next(run) {
    // A task queued from the frame's callback runs once that frame has been drawn.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(run, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  },
};

/**
 * `value`, one frame late. A key that changes more than its own field (a filtered list, a
 * preview) would have its frame wait for all of that to be laid out and painted, tens of
 * milliseconds in a full window; with what follows from the key read through this, the key's frame
 * paints the field alone and the rest comes in the frame after. Keys that come faster than frames
 * are drawn together, the latest included.
 */
export function useNextFrame<T>(value: T, frames: Frames = page_frames): T {
  const [shown, set_shown] = useState(value);
  const latest = useRef(value);
  const waiting = useRef<(() => void) | null>(null);
  useEffect(() => {
    latest.current = value;
    if (Object.is(value, shown) || waiting.current) return;
    waiting.current = frames.after_next(() => {
      waiting.current = null;
      set_shown(() => latest.current);
    });
  }, [value, shown, frames]);
  useEffect(
    () => () => {
      waiting.current?.();
      waiting.current = null;
    },
    [],
  );
  return shown;
}
