import { make_line, make_view, run_of_lines, two_channels } from "../test/fixtures";
import { read_snapshot, type SnapshotReading } from "./read_snapshot";
import type { Snapshot, View } from "./types";

const lines = run_of_lines;
const { crowd } = two_channels();
const base: Snapshot = { ...two_channels().base, revision: 7 };
const text_of = (snapshot: Snapshot) => JSON.stringify(snapshot);
const next_of = (
  views: Partial<Record<string, Partial<View>>>,
  fields: Partial<Snapshot> = {},
): Snapshot => ({
  ...base,
  revision: base.revision + 1,
  ...fields,
  views: Object.fromEntries(
    Object.entries({ ...base.views, ...views }).map(([key, view]) => [
      key,
      { ...base.views[key], ...view } as View,
    ]),
  ),
});

// The value as entries in their order at every depth, own keys whose value is undefined included:
// toEqual overlooks both, and the page takes the first view of `views` that fits, so the order
// of keys is part of the value.
const in_order = (value: unknown): unknown =>
  Array.isArray(value)
    ? value.map(in_order)
    : typeof value === "object" && value !== null
      ? Object.entries(value).map(([key, inner]) => [key, in_order(inner)])
      : value;

// Reads as the value JSON.parse gives, keys in the same order; unless `whole`, without handing the
// whole text to it, which only the fallback for texts outside the session's compact form does.
const read = (text: string, previous?: SnapshotReading, whole = false) => {
  const expected: unknown = JSON.parse(text);
  const parse = vi.spyOn(JSON, "parse");
  try {
    const reading = read_snapshot(text, previous);
    expect(reading.value).toEqual(expected);
    expect(in_order(reading.value)).toEqual(in_order(expected));
    if (!whole) expect(parse.mock.calls.some(([parsed]) => parsed === text)).toBe(false);
    return { reading, value: reading.value as Snapshot };
  } finally {
    parse.mockRestore();
  }
};

describe("read_snapshot", () => {
  // Each case: the next state, and what of the previous value must be handed on as it was.
  const cases: [string, Snapshot, (before: Snapshot, after: Snapshot) => void][] = [
    ["the same text: the previous value", base, (before, after) => expect(after).toBe(before)],
    [
      "a line joins and the first leaves: the other lines, the members and the other views stay",
      next_of({ "#crowd": { lines: lines(2, 6) } }),
      (before, after) => {
        const [was, now] = [before.views["#crowd"]!, after.views["#crowd"]!];
        expect(now.members).toBe(was.members);
        expect(now.lines.slice(0, 4)).toEqual(was.lines.slice(1));
        now.lines.slice(0, 4).forEach((line, i) => expect(line).toBe(was.lines[i + 1]));
        expect(after.views["#quiet"]).toBe(before.views["#quiet"]);
        expect(after.views.status).toBe(before.views.status);
        expect(after.directory).toBe(before.directory);
        expect(after.away_nicks).toBe(before.away_nicks);
      },
    ],
    [
      "a number that grows a digit",
      { ...base, revision: 75 },
      (before, after) => expect(after.views).toBe(before.views),
    ],
    [
      "a line changes in place: the lines before and after it stay",
      next_of({
        "#crowd": { lines: [...lines(1, 2), make_line(3, { kind: "unconfirmed" }), ...lines(4, 5)] },
      }),
      (before, after) => {
        const [was, now] = [before.views["#crowd"]!.lines, after.views["#crowd"]!.lines];
        [0, 1, 3, 4].forEach((i) => expect(now[i]).toBe(was[i]));
        expect(now[2]!.kind).toBe("unconfirmed");
      },
    ],
    [
      "a member leaves: the lines stay",
      next_of({ "#crowd": { members: ["@op", "bob"] } }),
      (before, after) => {
        expect(after.views["#crowd"]!.lines).toBe(before.views["#crowd"]!.lines);
        expect(after.views["#crowd"]!.members).toEqual(["@op", "bob"]);
      },
    ],
    [
      "a view opens and another closes",
      {
        ...base,
        views: { status: base.views.status!, "#crowd": crowd, "#new": make_view("view-4", "#new") },
      },
      (before, after) => {
        expect(after.views["#crowd"]).toBe(before.views["#crowd"]);
        expect(after.views["#quiet"]).toBeUndefined();
      },
    ],
    [
      "a changed directory entry keeps the unchanged ones",
      next_of({}, { directory: [...base.directory, { name: "#new", members: 1, topic: "" }] }),
      (before, after) => expect(after.directory[0]).toBe(before.directory[0]),
    ],
  ];
  it.each(cases)("%s", (_name, next, kept) => {
    const { reading, value: before } = read(text_of(base));
    kept(before, read(text_of(next), reading).value);
  });

  it("parses only what changed: a line to a channel of 1,500 members beside 19 others", () => {
    const many = Array.from({ length: 1500 }, (_, i) => `member${i}`);
    const views: Record<string, View> = { status: base.views.status! };
    for (let i = 0; i < 20; i += 1) {
      views[`#room${i}`] = make_view(`view-${i + 2}`, `#room${i}`, {
        members: many,
        lines: lines(i * 1000, i * 1000 + 199),
      });
    }
    const busy = { ...base, views };
    const { reading } = read(text_of(busy));
    const next = text_of({
      ...busy,
      revision: busy.revision + 1,
      views: { ...views, "#room0": { ...views["#room0"]!, lines: lines(1, 200) } },
    });
    const parse = vi.spyOn(JSON, "parse");
    try {
      read_snapshot(next, reading);
      const parsed = parse.mock.calls.reduce((sum, [text]) => sum + text.length, 0);
      expect(parsed).toBeLessThan(1000);
      expect(next.length).toBeGreaterThan(800_000);
    } finally {
      parse.mockRestore();
    }
  });

  it("reads texts whose strings hold quotes, escapes, brackets and keys", () => {
    const tricky = [
      'say "hi"',
      "a\\",
      "a\\\\",
      'x\\"y',
      "]},{",
      '"revision":9,"views":{',
      "tab\tnew\nline\u0001",
      "é 漢字 😀",
      "",
    ];
    let previous: SnapshotReading | undefined;
    tricky.forEach((text, i) => {
      const snapshot = next_of(
        { "#crowd": { topic: text, lines: [...lines(1, 2), make_line(3, { text, sender: text })] } },
        { revision: i, away_nicks: { [text]: true }, recovery_notice: text },
      );
      const views = { ...snapshot.views, [`#${text}`]: make_view("view-9", `#${text}`, { topic: text }) };
      previous = read(text_of({ ...snapshot, views }), previous).reading;
    });
  });

  it("refuses what is not JSON, and reads the next text against the last good one", () => {
    const { reading, value: before } = read(text_of(base));
    const good = text_of(next_of({ "#crowd": { lines: lines(2, 6) } }));
    const bad = [
      good.slice(0, -1),
      `${good}x`,
      good.replace('"line 6"', '"line 6'),
      good.replace('"joined":true', '"joined":tru'),
      good.replace('"topic":"busy"', '"topic":busy'),
      good.replace('"lines":[', '"lines":[,'),
      good.replace('"#quiet":', '"#quiet"'),
      "",
    ];
    for (const text of bad) expect(() => read_snapshot(text, reading)).toThrow(SyntaxError);
    const after = read(good, reading).value;
    expect(after.views["#quiet"]).toBe(before.views["#quiet"]);
  });

  it("reads JSON in any layout, and a __proto__ key as an own key, as JSON.parse does", () => {
    const { reading } = read(text_of(base));
    read(JSON.stringify(base, null, 2), reading, true);
    const proto = text_of(base).replace('"#quiet":', '"__proto__":');
    const value = read(proto, reading).value;
    expect(Object.getPrototypeOf(value.views)).toBe(Object.prototype);
    expect(Object.hasOwn(value.views, "__proto__")).toBe(true);
  });

  it("follows a run of random changes exactly", () => {
    let seed = 1;
    const random = (n: number) => {
      seed = (seed * 48271) % 2147483647;
      return seed % n;
    };
    const words = ["a", "é", "漢", "😀", '"', "\\", "]}", ",", " "];
    const word = () => Array.from({ length: random(4) }, () => words[random(words.length)]).join("");
    let state = base;
    let previous: SnapshotReading | undefined;
    let next_id = 100;
    for (let step = 0; step < 300; step += 1) {
      const keys = Object.keys(state.views);
      const key = keys[random(keys.length)]!;
      const view = state.views[key]!;
      const change = random(5);
      const changed: View =
        change === 0
          ? { ...view, lines: [...view.lines.slice(random(2)), make_line((next_id += 1), { text: word() })] }
          : change === 1
            ? { ...view, members: [...view.members, word()].slice(random(2)) }
            : change === 2
              ? { ...view, topic: word() }
              : { ...view, lines: view.lines.filter(() => random(4) > 0) };
      const views =
        change === 4
          ? { ...state.views, [`#${word()}`]: make_view(`view-${step}`, "#x") }
          : { ...state.views, [key]: changed };
      state = { ...state, revision: step, views };
      previous = read(text_of(state), previous).reading;
    }
  });
});
