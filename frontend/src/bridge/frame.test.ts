import { make_line, make_snapshot, make_view } from "../test/fixtures";
import { same_frame, view_by_id } from "./frame";
import type { Snapshot, View } from "./types";

const channel = make_view("view-1", "#a", { joined: true, members: ["me", "ann"], lines: [make_line(1)] });
const before = make_snapshot({ revision: 4, status: "ready", views: { "#a": channel } });
const with_view = (view: View, fields: Partial<Snapshot> = {}): Snapshot => ({
  ...before,
  revision: 5,
  ...fields,
  views: { "#a": view },
});

describe("same_frame", () => {
  it.each<[string, Snapshot | undefined, boolean]>([
    ["the same snapshot", before, true],
    ["only the revision and pings moved on", { ...before, revision: 5, pings: 3 }, true],
    ["a new line in a view", with_view({ ...channel, lines: [...channel.lines, make_line(2)] }), true],
    ["a member joined", with_view({ ...channel, members: [...channel.members, "bob"] }), false],
    ["a topic changed", with_view({ ...channel, topic: "new" }), false],
    ["the status changed", { ...before, status: "reconnecting" }, false],
    ["someone went away", { ...before, away_nicks: { ann: true } }, false],
    [
      "a view opened",
      { ...before, views: { ...before.views, "query:bob": make_view("view-2", "bob") } },
      false,
    ],
    ["the view left for another key", { ...before, views: { "#b": channel } }, false],
    ["no snapshot", undefined, false],
  ])("%s: %s", (_, after, same) => {
    expect(same_frame(before, after)).toBe(same);
  });

  it("finds a view by its id", () => {
    expect(view_by_id(before, "view-1")).toBe(channel);
    expect(view_by_id(before, "view-9")).toBeUndefined();
    expect(view_by_id(undefined, "view-1")).toBeUndefined();
  });
});
