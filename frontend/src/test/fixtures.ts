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

/** Every snapshot drawn as it arrives, for tests that follow the page snapshot by snapshot. */
export const UNPACED: DrawPace = { per_second: Infinity, burst: Infinity };
