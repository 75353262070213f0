import { useLayoutEffect, useRef, type RefObject } from "react";

/**
 * The value of the latest committed render, for listeners and answers that arrive between renders.
 * It is written when the render commits, never during one, so it is never ahead of the screen.
 */
export function useLatest<T>(value: T): RefObject<T> {
  const latest = useRef(value);
  useLayoutEffect(() => {
    latest.current = value;
  });
  return latest;
}
