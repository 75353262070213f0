import { act, render } from "@testing-library/react";
import { memo } from "react";
import type { View } from "../bridge/types";
import type { ChatWindowProps } from "../chat/ChatWindow";
import { default_preferences } from "../shared/default_preferences";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_line, make_view, UNPACED } from "../test/fixtures";
import { snapshot_pusher } from "../test/push_snapshot";
import { Desktop } from "./Desktop";

afterEach(remove_fake_shell);

// The windows that rendered, by view id: the real window, counted behind a memo of its own.
const rendered: string[] = [];
vi.mock("../chat/ChatWindow", async (original) => {
  const actual = await original<typeof import("../chat/ChatWindow")>();
  const Counted = (props: ChatWindowProps) => {
    rendered.push(props.view.id);
    return <actual.ChatWindow {...props} />;
  };
  return { ...actual, ChatWindow: memo(Counted) };
});

const members = ["bencher", ...Array.from({ length: 300 }, (_, i) => `${i % 40 === 0 ? "@" : ""}user${i}`)];
const lines = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => make_line(from + i, { sender: `user${(from + i) % 300}` }));

const crowd = make_view("view-2", "#crowd", { joined: true, topic: "busy", members, lines: lines(1, 60) });
const quiet = make_view("view-3", "#quiet", {
  joined: true,
  members: ["bencher", "alice"],
  lines: lines(100, 5),
});

/** The Desktop with both channels placed; `push` delivers a fresh copy of the state, as the shell does. */
async function start(away_nicks: Record<string, boolean> = {}) {
  const fake = install_fake_shell({
    get_preferences: () => ({ ...default_preferences(), arrangement: "floating" }),
    execute: () => null,
  });
  await act(async () => render(<Desktop pace={UNPACED} />));
  const pusher = snapshot_pusher(() => fake.channels()[0], {
    nickname: "bencher",
    directory: [{ name: "#crowd", members: 301, topic: "busy" }],
    directory_complete: true,
    directory_generation: 1,
  });
  const push = (views: View[], away: Record<string, boolean> = away_nicks) =>
    pusher(views, { away_nicks: away });
  push([crowd, quiet]);
  push([crowd, quiet]);
  await act(async () => undefined);
  return push;
}

/** Where the page changed, as "tag.class in the nearest classed ancestor", while `during` runs. */
async function changes(during: () => Promise<void>, allowed: string[]): Promise<string[]> {
  const records: MutationRecord[] = [];
  const observer = new MutationObserver((found) => records.push(...found));
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  await during();
  await act(async () => undefined);
  records.push(...observer.takeRecords());
  observer.disconnect();
  return records.flatMap((record) => {
    const element = record.target instanceof Element ? record.target : record.target.parentElement;
    if (element && allowed.some((selector) => element.closest(selector))) return [];
    const place = element?.closest("[class]")?.className ?? "the page";
    return [`${record.type} ${record.attributeName ?? ""} on ${record.target.nodeName} in ${place}`];
  });
}

const with_line = (view: View, id: number): View => ({
  ...view,
  lines: [...view.lines.slice(1), make_line(id, { sender: "user3" })],
});

describe("a snapshot changes the page only where its state changed", () => {
  it.each<[string, View[], string[]]>([
    ["nothing but the revision: nothing", [crowd, quiet], []],
    [
      "a line into the crowded channel: its transcript",
      [with_line(crowd, 61), quiet],
      ["#panel-view-2 .transcript"],
    ],
    [
      "a line into the other channel: its transcript and its tab",
      [crowd, with_line(quiet, 105)],
      ["#panel-view-3 .transcript", ".conversation-tab:has(#tab-view-3)"],
    ],
  ])("%s", async (_, views, allowed) => {
    const push = await start();
    await act(async () => document.getElementById("tab-view-2")?.click());
    expect(await changes(async () => push(views), allowed)).toEqual([]);
  });
});

describe("a snapshot renders only the windows whose view changed", () => {
  // Someone is away in each channel before, so that both hold away flags of their own.
  const away = { user5: true, alice: true };
  it.each<[string, View[], Record<string, boolean>, string[]]>([
    ["nothing but the revision", [crowd, quiet], away, []],
    ["a line into the crowded channel", [with_line(crowd, 61), quiet], away, ["view-2"]],
    ["a member of the crowded channel away too", [crowd, quiet], { ...away, user3: true }, ["view-2"]],
    ["a member of the other channel back", [crowd, quiet], { user5: true }, ["view-3"]],
    ["someone in neither channel away", [crowd, quiet], { ...away, zed: true }, []],
    [
      "a line amid the other channel's transcript changed",
      [
        crowd,
        { ...quiet, lines: quiet.lines.map((line, i) => (i === 2 ? { ...line, text: "edited" } : line)) },
      ],
      away,
      ["view-3"],
    ],
  ])("%s", async (_, views, away_nicks, windows) => {
    const push = await start(away);
    rendered.length = 0;
    push(views, away_nicks);
    await act(async () => undefined);
    expect(rendered).toEqual(windows);
  });
});
