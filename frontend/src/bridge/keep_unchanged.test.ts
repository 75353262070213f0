import { make_line, run_of_lines, two_channels } from "../test/fixtures";
import { keep_unchanged } from "./keep_unchanged";
import type { Snapshot, View } from "./types";

const freeze = <T>(value: T): T => {
  if (typeof value === "object" && value !== null) {
    for (const inner of Object.values(value)) freeze(inner);
    Object.freeze(value);
  }
  return value;
};

const lines = run_of_lines;
const { crowd, base } = two_channels();

const with_crowd = (fields: Partial<View>, more: Partial<Snapshot> = {}): Snapshot => ({
  ...base,
  ...more,
  views: { ...base.views, "#crowd": { ...crowd, ...fields } },
});

// Each case: the next state, and what of the previous one must be handed on as it was.
const cases: [string, Snapshot, (before: Snapshot, after: Snapshot) => void][] = [
  ["nothing changed: the previous snapshot", base, (before, after) => expect(after).toBe(before)],
  [
    "a new line, the oldest dropped: the other views, the roster and the remaining lines",
    with_crowd({ lines: [...lines(2, 5), make_line(8)] }, { revision: 1 }),
    (before, after) => {
      expect(after).not.toBe(before);
      expect(after.views["#quiet"]).toBe(before.views["#quiet"]);
      expect(after.views.status).toBe(before.views.status);
      expect(after.directory).toBe(before.directory);
      expect(after.away_nicks).toBe(before.away_nicks);
      const [was, now] = [before.views["#crowd"]!, after.views["#crowd"]!];
      expect(now).not.toBe(was);
      expect(now.members).toBe(was.members);
      expect(now.lines.slice(0, 4).every((line, i) => line === was.lines[i + 1])).toBe(true);
    },
  ],
  [
    "a member joins: the lines",
    with_crowd({ members: ["@op", "alice", "bob", "carol"] }),
    (before, after) => {
      expect(after.views["#crowd"]!.lines).toBe(before.views["#crowd"]!.lines);
      expect(after.views["#crowd"]!.members).not.toBe(before.views["#crowd"]!.members);
    },
  ],
  [
    "a changed topic: the roster and the lines",
    with_crowd({ topic: "calm" }),
    (before, after) => {
      expect(after.views["#crowd"]).not.toBe(before.views["#crowd"]);
      expect(after.views["#crowd"]!.members).toBe(before.views["#crowd"]!.members);
      expect(after.views["#crowd"]!.lines).toBe(before.views["#crowd"]!.lines);
    },
  ],
  [
    "a line edited under its id: a fresh line",
    with_crowd({ lines: [...lines(1, 4), make_line(5, { kind: "unconfirmed" })] }),
    (before, after) => {
      const [was, now] = [before.views["#crowd"]!.lines, after.views["#crowd"]!.lines];
      expect(now[4]).not.toBe(was[4]);
      expect(now[3]).toBe(was[3]);
    },
  ],
  [
    "an away flag added, one key gone, an object where null was",
    {
      ...base,
      away_nicks: { bob: true },
      topic_result: { sequence: 1, channel: "#crowd", topic: "x", error: null },
    },
    (before, after) => {
      expect(after.away_nicks).not.toBe(before.away_nicks);
      expect(after.views).toBe(before.views);
    },
  ],
  [
    "a view closed",
    { ...base, views: { status: base.views.status!, "#crowd": crowd } },
    (before, after) => {
      expect(after.views).not.toBe(before.views);
      expect(after.views["#crowd"]).toBe(before.views["#crowd"]);
    },
  ],
  [
    "a list where an object was, and all lines replaced",
    { ...with_crowd({ lines: lines(20, 21) }), directory: [] },
    (before, after) => {
      expect(after.directory).toEqual([]);
      expect(after.views["#crowd"]!.members).toBe(before.views["#crowd"]!.members);
    },
  ],
];

describe("keep_unchanged", () => {
  it.each(cases)("%s", (_, next, check) => {
    const before = freeze(JSON.parse(JSON.stringify(base)) as Snapshot);
    const text = JSON.stringify(next);
    const after = keep_unchanged(before, JSON.parse(text) as Snapshot);
    // What the page sees is always the fresh state, whatever it shares with the previous one.
    expect(after).toEqual(JSON.parse(text));
    check(before, after);
  });

  it("keeps a key named __proto__ as the data it is", () => {
    const text = '{"away_nicks":{"__proto__":true,"bob":false}}';
    const before = freeze(JSON.parse(text) as { away_nicks: Record<string, boolean> });
    const same = keep_unchanged(before, JSON.parse(text) as typeof before);
    expect(same).toBe(before);
    const changed = keep_unchanged(
      before,
      JSON.parse('{"away_nicks":{"__proto__":false,"bob":false}}') as typeof before,
    );
    expect(Object.getOwnPropertyDescriptor(changed.away_nicks, "__proto__")?.value).toBe(false);
    expect(Object.getPrototypeOf(changed.away_nicks)).toBe(Object.prototype);
  });

  it("takes the fresh value when there is no previous one", () => {
    const fresh = JSON.parse(JSON.stringify(base)) as Snapshot;
    expect(keep_unchanged(undefined, fresh)).toBe(fresh);
  });
});
