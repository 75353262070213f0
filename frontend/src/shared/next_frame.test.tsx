import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useNextFrame, type Frames } from "./next_frame";

/** Frames that come only when told. */
function manual_frames() {
  let waiting: (() => void)[] = [];
  const frames: Frames = {
    after_next(run) {
      waiting.push(run);
      return () => {
        waiting = waiting.filter((other) => other !== run);
      };
    },
  };
  const draw = () =>
    act(() => {
      const due = waiting;
      waiting = [];
      for (const run of due) run();
    });
  return { frames, draw, waiting: () => waiting.length };
}

describe("a value one frame late", () => {
  it("shows a change after the next frame, and changes made meanwhile together, the latest last", () => {
    const { frames, draw, waiting } = manual_frames();
    const { result, rerender } = renderHook(({ value }) => useNextFrame(value, frames), {
      initialProps: { value: "" },
    });
    rerender({ value: "r" });
    expect(result.current).toBe("");
    rerender({ value: "ro" });
    rerender({ value: "roo" });
    expect(waiting()).toBe(1);
    draw();
    expect(result.current).toBe("roo");
    expect(waiting()).toBe(0);
    // A change taken back before the frame leaves the value as it was.
    rerender({ value: "ro" });
    rerender({ value: "roo" });
    draw();
    expect(result.current).toBe("roo");
  });

  it("leaves no wait behind once gone", () => {
    const { frames, waiting } = manual_frames();
    const { rerender, unmount } = renderHook(({ value }) => useNextFrame(value, frames), {
      initialProps: { value: 1 },
    });
    rerender({ value: 2 });
    expect(waiting()).toBe(1);
    unmount();
    expect(waiting()).toBe(0);
  });
});
