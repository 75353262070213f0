import { sideways_scroll, WHEEL_LINE } from "./tab_wheel";

describe("sideways_scroll", () => {
  it.each([
    ["pixels down scroll right", { deltaX: 0, deltaY: 53, deltaMode: 0 }, 53],
    ["pixels up scroll left", { deltaX: 0, deltaY: -20, deltaMode: 0 }, -20],
    ["lines", { deltaX: 0, deltaY: 3, deltaMode: 1 }, 3 * WHEEL_LINE],
    ["pages scroll the visible width", { deltaX: 0, deltaY: -1, deltaMode: 2 }, -600],
    ["a sideways turn is the strip's own", { deltaX: 30, deltaY: 4, deltaMode: 0 }, 0],
    ["no turn", { deltaX: 0, deltaY: 0, deltaMode: 0 }, 0],
  ])("%s", (_, turn, by) => {
    expect(sideways_scroll(turn, 600)).toBe(by);
  });
});
