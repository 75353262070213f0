import { manual_clock } from "../test/manual_clock";
import { create_pacer, SNAPSHOT_PACE } from "./draw_pace";

describe("the draw pace", () => {
  // Changes at these times (ms); the draws that follow, at their times.
  it.each<[string, number[], number[]]>([
    ["a single change draws at once", [1000], [1000]],
    ["changes after quiet spells draw at once", [1000, 3000, 6000], [1000, 3000, 6000]],
    ["the burst draws at once, the next waits for its token", [1000, 1010, 1020], [1000, 1010, 1200]],
    [
      "a waiting draw takes every change made meanwhile",
      [1000, 1001, 1002, 1003, 1004, 1100],
      [1000, 1001, 1200],
    ],
  ])("%s", (_, changes, draws) => {
    const { clock, advance, waiting } = manual_clock();
    const drawn: number[] = [];
    const pacer = create_pacer(SNAPSHOT_PACE, () => drawn.push(clock.now()), clock);
    advance(900);
    for (const at of changes) {
      advance(at - clock.now());
      pacer.changed();
    }
    advance(5000);
    expect(drawn).toEqual(draws);
    expect(waiting()).toBe(0);
  });

  // Changes and asks for readiness at these times (ms); the draws, and the runs by the order asked.
  it.each<[string, number[], number[], number[], [number, number][]]>([
    ["ready at once while a token is there", [1000], [1000], [1000], [[1000, 0]]],
    [
      "after the burst, ready the lead before the next token, in the order asked",
      [1000, 1010],
      [1010, 1020],
      [1000, 1010],
      [
        [1160, 0],
        [1160, 1],
      ],
    ],
    ["a change within the lead draws at once", [1000, 1010, 1170], [], [1000, 1010, 1170], []],
    ["a change before the lead waits for the token", [1000, 1010, 1150], [], [1000, 1010, 1200], []],
  ])("%s", (_, changes, asks, draws, runs) => {
    const { clock, advance, waiting } = manual_clock();
    const drawn: number[] = [];
    const ran: [number, number][] = [];
    const pacer = create_pacer(SNAPSHOT_PACE, () => drawn.push(clock.now()), clock);
    advance(900);
    const events = [
      ...changes.map((at) => ({ at, run: () => pacer.changed() })),
      ...asks.map((at, index) => ({ at, run: () => pacer.when_ready(() => ran.push([clock.now(), index])) })),
    ].sort((a, b) => a.at - b.at);
    for (const { at, run } of events) {
      advance(at - clock.now());
      run();
    }
    advance(5000);
    expect(drawn).toEqual(draws);
    expect(ran).toEqual(runs);
    expect(waiting()).toBe(0);
  });

  it("draws a flood of 20 changes a second about 5 times a second, the last change included", () => {
    const { clock, advance, waiting } = manual_clock();
    const drawn: number[] = [];
    const pacer = create_pacer(SNAPSHOT_PACE, () => drawn.push(clock.now()), clock);
    advance(1000);
    let last = 0;
    for (let i = 0; i < 200; i += 1) {
      last = clock.now();
      pacer.changed();
      advance(50);
    }
    advance(1000);
    // Ten seconds of flood: the burst, then one draw every 200 ms.
    expect(drawn.length).toBeLessThanOrEqual(SNAPSHOT_PACE.burst + 10 * SNAPSHOT_PACE.per_second);
    expect(drawn.length).toBeGreaterThanOrEqual(10 * SNAPSHOT_PACE.per_second);
    expect(drawn.at(-1)).toBeGreaterThanOrEqual(last);
    const in_a_second = drawn.map((at) => drawn.filter((other) => other >= at && other < at + 1000).length);
    expect(Math.max(...in_a_second)).toBeLessThanOrEqual(SNAPSHOT_PACE.burst + SNAPSHOT_PACE.per_second);
    expect(waiting()).toBe(0);
  });

  it("drops the runs that wait for readiness when stopped", () => {
    const { clock, advance, waiting } = manual_clock();
    let ran = 0;
    const pacer = create_pacer({ per_second: 5, burst: 1 }, () => undefined, clock);
    advance(1000);
    pacer.changed();
    pacer.when_ready(() => (ran += 1));
    expect(waiting()).toBe(1);
    pacer.stop();
    advance(1000);
    expect(ran).toBe(0);
    expect(waiting()).toBe(0);
  });

  it("drops a waiting draw when stopped", () => {
    const { clock, advance, waiting } = manual_clock();
    let drawn = 0;
    const pacer = create_pacer({ per_second: 5, burst: 1 }, () => (drawn += 1), clock);
    advance(1000);
    pacer.changed();
    pacer.changed();
    expect(waiting()).toBe(1);
    pacer.stop();
    advance(1000);
    expect(drawn).toBe(1);
    expect(waiting()).toBe(0);
  });
});
