import type { Line, Snapshot, View } from "../bridge/types";
import type { DrawPace } from "../bridge/draw_pace";

export function make_line(id: number, fields: Partial<Line> = {}): Line {
  return {
    historical: false,
    received_at: 1_700_000_000_000 + id,
    id,
    sender: "alice",
    text: `line ${id}`,
    kind: "message",
    ...fields,
  };
}

export function make_view(id: string, name: string, fields: Partial<View> = {}): View {
  return {
    id,
    name,
    kind: id === "status" ? "status" : name.startsWith("#") ? "channel" : "query",
    joined: false,
    topic: "",
    members: [],
    lines: [],
    ...fields,
  };
}

/** An offline snapshot with only the Status view. */
export function make_snapshot(fields: Partial<Snapshot> = {}): Snapshot {
  return {
    topic_limit: 390,
    away_limit: 390,
    topic_result: null,
    away: null,
    away_nicks: {},
    recovery_notice: null,
    ignored: [],
    ignored_messages: 0,
    flood_messages: 0,
    directory_generation: 0,
    directory_complete: false,
    directory_truncated: false,
    directory_error: null,
    join_failure: null,
    mapping: "ascii",
    prefixes: "~&@%+",
    directory: [],
    listing: false,
    revision: 0,
    epoch: 0,
    status: "offline",
    nickname: "",
    confirmed_nickname: null,
    message_prefix: null,
    nickname_error: null,
    endpoint: "irc.example.net:6697 (TLS)",
    error: null,
    pings: 0,
    views: { status: make_view("status", "Status") },
    ...fields,
  };
}

/** Lines `from` to `to`, each from a sender of its own. */
export const run_of_lines = (from: number, to: number): Line[] =>
  Array.from({ length: to - from + 1 }, (_, i) => make_line(from + i, { sender: `nick${from + i}` }));

/** A ready session in a busy #crowd (three members, lines 1 to 5) and a #quiet (lines 6 and 7). */
export function two_channels(): { crowd: View; quiet: View; base: Snapshot } {
  const crowd = make_view("view-2", "#crowd", {
    joined: true,
    topic: "busy",
    members: ["@op", "alice", "bob"],
    lines: run_of_lines(1, 5),
  });
  const quiet = make_view("view-3", "#quiet", {
    joined: true,
    members: ["alice"],
    lines: run_of_lines(6, 7),
  });
  const base = make_snapshot({
    status: "ready",
    away_nicks: { alice: true },
    directory: [{ name: "#crowd", members: 3, topic: "busy" }],
    views: { status: make_view("status", "Status"), "#crowd": crowd, "#quiet": quiet },
  });
  return { crowd, quiet, base };
}

/** Every snapshot drawn as it arrives, for tests that follow the page snapshot by snapshot. */
export const UNPACED: DrawPace = { per_second: Infinity, burst: Infinity };
