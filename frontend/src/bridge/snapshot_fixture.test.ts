import fixture from "../../../tests/session/snapshot.json";
import type {
  DirectoryEntry,
  JoinFailure,
  Line,
  LineKind,
  Snapshot,
  TopicResult,
  View,
  ViewKind,
} from "./types";

// The native writer's golden snapshot (written by its test, tests/session/snapshot_json_test.cpp)
// read through the page's own records: a field renamed, dropped or retyped on either side fails here.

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

// Every key of each record, in the writer's order; the compiler holds each list to the page's record.
const KEYS: { [R in "snapshot" | "topic" | "join" | "entry" | "view" | "line"]: string[] } = {
  snapshot: Object.keys({
    topic_limit: 0,
    away_limit: 0,
    topic_result: 0,
    away: 0,
    away_nicks: 0,
    recovery_notice: 0,
    ignored: 0,
    ignored_messages: 0,
    flood_messages: 0,
    directory_generation: 0,
    directory_complete: 0,
    directory_truncated: 0,
    directory_error: 0,
    join_failure: 0,
    mapping: 0,
    prefixes: 0,
    directory: 0,
    listing: 0,
    revision: 0,
    epoch: 0,
    status: 0,
    nickname: 0,
    confirmed_nickname: 0,
    message_prefix: 0,
    nickname_error: 0,
    endpoint: 0,
    error: 0,
    pings: 0,
    views: 0,
  } satisfies Record<keyof Snapshot, 0>),
  topic: Object.keys({ sequence: 0, channel: 0, topic: 0, error: 0 } satisfies Record<keyof TopicResult, 0>),
  join: Object.keys({ sequence: 0, channel: 0, message: 0 } satisfies Record<keyof JoinFailure, 0>),
  entry: Object.keys({ name: 0, members: 0, topic: 0 } satisfies Record<keyof DirectoryEntry, 0>),
  view: Object.keys({
    id: 0,
    name: 0,
    kind: 0,
    joined: 0,
    topic: 0,
    members: 0,
    lines: 0,
  } satisfies Record<keyof View, 0>),
  line: Object.keys({
    historical: 0,
    received_at: 0,
    id: 0,
    sender: 0,
    text: 0,
    kind: 0,
  } satisfies Record<keyof Line, 0>),
};

const VIEW_KINDS = Object.keys({ status: 0, channel: 0, query: 0, archive: 0 } satisfies Record<ViewKind, 0>);
const LINE_KINDS = Object.keys({
  message: 0,
  notice: 0,
  system: 0,
  error: 0,
  unconfirmed: 0,
} satisfies Record<LineKind, 0>);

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
