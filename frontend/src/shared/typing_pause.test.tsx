import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useAfterTyping, type Pauses } from "./typing_pause";

/** Pauses that end only when told. */
function manual_pauses() {
  let waiting: (() => void)[] = [];
  const pauses: Pauses = {
    after_pause(run) {
      waiting.push(run);
      return () => {
        waiting = waiting.filter((other) => other !== run);
      };
    },
  };
  const pause = () =>
    act(() => {
      const due = waiting;
      waiting = [];
      for (const run of due) run();
    });
  return { pauses, pause, waiting: () => waiting.length };
}

describe("a value after a pause in the typing", () => {
  it("shows the latest value once the keys stop, and a change taken back leaves it as it was", () => {
    const { pauses, pause, waiting } = manual_pauses();
    const { result, rerender } = renderHook(({ value }) => useAfterTyping(value, pauses), {
      initialProps: { value: "" },
    });
    rerender({ value: "r" });
    rerender({ value: "ro" });
    rerender({ value: "roo" });
    expect(result.current[0]).toBe("");
    // Each key starts the wait afresh.
    expect(waiting()).toBe(1);
    pause();
    expect(result.current[0]).toBe("roo");
    expect(waiting()).toBe(0);
    rerender({ value: "ro" });
    rerender({ value: "roo" });
    expect(waiting()).toBe(0);
    expect(result.current[0]).toBe("roo");
  });

  it("shows the value at once when asked, and leaves no wait behind", () => {
    const { pauses, waiting } = manual_pauses();
    const { result, rerender, unmount } = renderHook(({ value }) => useAfterTyping(value, pauses), {
      initialProps: { value: 1 },
    });
    rerender({ value: 2 });
    act(() => result.current[1]());
    expect(result.current[0]).toBe(2);
    expect(waiting()).toBe(0);
    rerender({ value: 3 });
    expect(waiting()).toBe(1);
    unmount();
    expect(waiting()).toBe(0);
  });
});
