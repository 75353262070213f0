import schema from "../../../manifest/snapshot.json";
import fixture from "../../../tests/session/snapshot.json";
import type { Snapshot } from "./types";

// The native writer's golden snapshot (written again by `make regenerate`) read through the page's own
// records: a field renamed, dropped or retyped on either side fails here.

/** The page's record with its literal unions as the plain JSON types that an imported file has. */
type Written<T> = T extends string
  ? string
  : T extends number | boolean | null
    ? T
    : T extends readonly (infer E)[]
      ? Written<E>[]
      : { [K in keyof T]: Written<T[K]> };

// The compiler holds every field of the file to the page's records.
const written: Written<Snapshot> = fixture;

// Every key of each record, in the writer's order, as the manifest that the page's records come from
// lists them.
const KEYS: { [R in "snapshot" | "topic" | "join" | "entry" | "view" | "line"]: string[] } = {
  snapshot: schema.Snapshot.order,
  topic: schema.TopicResult.order,
  join: schema.JoinFailure.order,
  entry: schema.DirectoryEntry.order,
  view: schema.View.order,
  line: schema.Line.order,
};

const VIEW_KINDS = Object.keys(schema.View.fields.kind.one_of);
const LINE_KINDS = Object.keys(schema.Line.fields.kind.one_of);

describe("the native writer's golden snapshot", () => {
  const views = Object.values(written.views);
  const lines = views.flatMap((view) => view.lines);

  it("writes every record with the page's keys, in order", () => {
    const records: [keyof typeof KEYS, object | null][] = [
      ["snapshot", written],
      ["topic", written.topic_result],
      ["join", written.join_failure],
      ...written.directory.map((entry): [keyof typeof KEYS, object] => ["entry", entry]),
      ...views.map((view): [keyof typeof KEYS, object] => ["view", view]),
      ...lines.map((line): [keyof typeof KEYS, object] => ["line", line]),
    ];
    for (const [record, value] of records) {
      expect({ record, keys: Object.keys(value ?? {}) }).toEqual({ record, keys: KEYS[record] });
    }
  });

  it("holds every kind of view and line the page knows, and a value in every optional field of the snapshot", () => {
    expect(new Set(views.map((view) => view.kind))).toEqual(new Set(VIEW_KINDS));
    expect(new Set(lines.map((line) => line.kind))).toEqual(new Set(LINE_KINDS));
    const unset = Object.entries(written).filter(([, value]) => value === null);
    expect(unset).toEqual([]);
  });
});
