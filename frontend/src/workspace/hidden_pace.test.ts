import { act, renderHook } from "@testing-library/react";
import { manual_clock } from "../test/manual_clock";
import { HIDDEN_PACE, usePacedUnlessSeen } from "./hidden_pace";

// Each step: after `at` ms, the window's view is `value` and it is `seen` or not; `shows` is what
// the window then draws.
type Step = { at: number; value: number; seen: boolean; shows: number };

describe("the pace of a window that cannot be seen", () => {
  it.each<[string, Step[]]>([
    [
      "a window in view draws every change at once",
      [
        { at: 0, value: 1, seen: true, shows: 1 },
        { at: 10, value: 2, seen: true, shows: 2 },
        { at: 20, value: 3, seen: true, shows: 3 },
      ],
    ],
    [
      "out of view, a change after a quiet spell draws at once, the next waits for its token",
      [
        { at: 0, value: 1, seen: false, shows: 1 },
        { at: 2000, value: 2, seen: false, shows: 2 },
        { at: 100, value: 3, seen: false, shows: 2 },
        { at: 100, value: 4, seen: false, shows: 2 },
        { at: 800, value: 4, seen: false, shows: 4 },
      ],
    ],
    [
      "coming into view draws the latest at once",
      [
        { at: 0, value: 1, seen: false, shows: 1 },
        { at: 2000, value: 2, seen: false, shows: 2 },
        { at: 100, value: 3, seen: false, shows: 2 },
        { at: 10, value: 3, seen: true, shows: 3 },
        { at: 10, value: 4, seen: true, shows: 4 },
      ],
    ],
    [
      "going out of view keeps what was shown, then takes the pace",
      [
        { at: 0, value: 1, seen: true, shows: 1 },
        { at: 2000, value: 2, seen: true, shows: 2 },
        { at: 10, value: 2, seen: false, shows: 2 },
        { at: 10, value: 3, seen: false, shows: 3 },
        { at: 10, value: 4, seen: false, shows: 3 },
        { at: 1000, value: 4, seen: false, shows: 4 },
      ],
    ],
  ])("%s", (_, steps) => {
    const { clock, advance, waiting } = manual_clock();
    const first = steps[0]!;
    const { result, rerender, unmount } = renderHook(
      ({ value, seen }: { value: number; seen: boolean }) =>
        usePacedUnlessSeen(value, seen, HIDDEN_PACE, clock),
      { initialProps: { value: first.value, seen: first.seen } },
    );
    for (const step of steps) {
      act(() => advance(step.at));
      rerender({ value: step.value, seen: step.seen });
      expect(result.current, `at value ${step.value}`).toBe(step.shows);
    }
    act(() => advance(5000));
    unmount();
    expect(waiting()).toBe(0);
  });
});
