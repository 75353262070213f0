import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { memo, Profiler, type ComponentType, type FunctionComponent } from "react";
import type { Snapshot, View } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_line, make_view, UNPACED } from "../test/fixtures";
import { snapshot_pusher } from "../test/push_snapshot";
import { Desktop } from "./Desktop";

afterEach(remove_fake_shell);

// Each counted component renders inside a Profiler of its own, named after the component and,
// where it has one, its view; the memo boundary stays the component's own.
type Counted = { name: string; id?: (props: Record<string, unknown>) => string };
const { rendered, counted, view_id } = vi.hoisted(() => {
  const rendered: string[] = [];
  function counted(actual: unknown, { name, id }: Counted): unknown {
    const wrapped = actual as { type?: ComponentType; compare?: ((a: object, b: object) => boolean) | null };
    const memoized = typeof actual === "object" && wrapped.type !== undefined;
    const Inner = (memoized ? wrapped.type : actual) as FunctionComponent<Record<string, unknown>>;
    const Counting = (props: Record<string, unknown>) => (
      <Profiler id={id ? `${name} ${id(props)}` : name} onRender={(profiled) => rendered.push(profiled)}>
        <Inner {...props} />
      </Profiler>
    );
    return memoized ? memo(Counting, wrapped.compare ?? undefined) : Counting;
  }
  const view_id = (props: Record<string, unknown>) => (props.view as View).id;
  return { rendered, counted, view_id };
});

vi.mock("../chat/ChatWindow", async (original) => {
  const actual = await original<typeof import("../chat/ChatWindow")>();
  return { ...actual, ChatWindow: counted(actual.ChatWindow, { name: "window", id: view_id }) };
});
vi.mock("../chat/Transcript", async (original) => {
  const actual = await original<typeof import("../chat/Transcript")>();
  return { ...actual, Transcript: counted(actual.Transcript, { name: "transcript", id: view_id }) };
});
vi.mock("../chat/MemberList", async (original) => {
  const actual = await original<typeof import("../chat/MemberList")>();
  return { ...actual, MemberList: counted(actual.MemberList, { name: "members" }) };
});
vi.mock("../chat/Composer", async (original) => {
  const actual = await original<typeof import("../chat/Composer")>();
  return {
    ...actual,
    Composer: counted(actual.Composer, { name: "composer", id: (props) => String(props.view_id) }),
  };
});
vi.mock("../navigator/ChannelNavigator", async (original) => {
  const actual = await original<typeof import("../navigator/ChannelNavigator")>();
  return { ...actual, ChannelNavigator: counted(actual.ChannelNavigator, { name: "navigator" }) };
});
vi.mock("../workspace/ConversationTabs", async (original) => {
  const actual = await original<typeof import("../workspace/ConversationTabs")>();
  return { ...actual, ConversationTabs: counted(actual.ConversationTabs, { name: "tabs" }) };
});
vi.mock("../chrome/MenuBar", async (original) => {
  const actual = await original<typeof import("../chrome/MenuBar")>();
  return { ...actual, MenuBar: counted(actual.MenuBar, { name: "menus" }) };
});
vi.mock("../chrome/StatusBar", async (original) => {
  const actual = await original<typeof import("../chrome/StatusBar")>();
  return { ...actual, StatusBar: counted(actual.StatusBar, { name: "status bar" }) };
});
vi.mock("../reports/ReportDialog", async (original) => {
  const actual = await original<typeof import("../reports/ReportDialog")>();
  return { ...actual, ReportDialog: counted(actual.ReportDialog, { name: "report" }) };
});

vi.mock("../channels/JoinCreateDialog", async (original) => {
  const actual = await original<typeof import("../channels/JoinCreateDialog")>();
  return { ...actual, JoinCreateDialog: counted(actual.JoinCreateDialog, { name: "join" }) };
});
vi.mock("../navigator/ChannelBrowser", async (original) => {
  const actual = await original<typeof import("../navigator/ChannelBrowser")>();
  return { ...actual, ChannelBrowser: counted(actual.ChannelBrowser, { name: "browse" }) };
});
vi.mock("../dialogs/AwayDialog", async (original) => {
  const actual = await original<typeof import("../dialogs/AwayDialog")>();
  return { ...actual, AwayDialog: counted(actual.AwayDialog, { name: "away" }) };
});
vi.mock("../dialogs/PersonDialog", async (original) => {
  const actual = await original<typeof import("../dialogs/PersonDialog")>();
  return { ...actual, PersonDialog: counted(actual.PersonDialog, { name: "person" }) };
});

const roster = (count: number) => ["me", ...Array.from({ length: count }, (_, i) => `user${i}`)];
const lines = (from: number, count: number) =>
  Array.from({ length: count }, (_, i) => make_line(from + i, { sender: `user${(from + i) % 50}` }));
const a = make_view("view-1", "#a", { joined: true, members: roster(200), lines: lines(1, 40) });
const b = make_view("view-2", "#b", { joined: true, members: roster(60), lines: lines(100, 40) });

async function start() {
  const fake = install_fake_shell({
    get_preferences: () => ({ ...default_preferences(), arrangement: "floating" }),
    execute: () => null,
  });
  await act(async () => render(<Desktop pace={UNPACED} />));
  const push = snapshot_pusher(() => fake.channels()[0], {
    nickname: "me",
    directory: [{ name: "#a", members: 201, topic: "" }],
    directory_complete: true,
    directory_generation: 1,
  });
  push([a, b]);
  await act(async () => undefined);
  // An auto-save renders the desktop when it records its layouts: each that is due is over before
  // a road. One follows the load, and another the raise of #a's window when its tab is chosen.
  const saves = () => fake.calls.filter((call) => call.command === "save_preferences").length;
  await waitFor(() => expect(saves()).toBeGreaterThan(0));
  const z = () => document.getElementById("panel-view-1")?.style.zIndex;
  const [z_before, saves_before] = [z(), saves()];
  await userEvent.click(screen.getByRole("tab", { name: /#a/ }));
  if (z() !== z_before) await waitFor(() => expect(saves()).toBeGreaterThan(saves_before));
  await act(async () => undefined);
  return push;
}

const with_line = (view: View, id: number): View => ({
  ...view,
  lines: [...view.lines.slice(1), make_line(id, { sender: "user3", text: "über 東京 ça va" })],
});

type Road = [string, (push: Awaited<ReturnType<typeof start>>) => Promise<void> | void, string[], string[]];

describe("what renders", () => {
  it.each<Road>([
    [
      "a line to #a: #a's window and transcript, nothing of #b, no navigator, tabs, menus or status bar",
      (push) => push([with_line(a, 41), b]),
      ["window view-1", "transcript view-1"],
      ["members", "navigator", "tabs", "menus", "status bar"],
    ],
    [
      "a key in the navigator search: the navigator, no chat window",
      async () => {
        const search = screen.getByRole("textbox", { name: "Search games or channels" });
        await userEvent.type(search, "m");
      },
      ["navigator"],
      ["window view-1", "window view-2", "transcript view-1", "members", "tabs", "menus", "status bar"],
    ],
    [
      "a key in the composer: its input line (inside its window's profile), no member list, transcript, other window, navigator, tabs, menus or status bar",
      async () => {
        const composer = within(document.getElementById("panel-view-1")!).getByRole("textbox");
        await userEvent.type(composer, "h");
      },
      ["composer view-1"],
      [
        "members",
        "navigator",
        "transcript view-1",
        "window view-2",
        "transcript view-2",
        "composer view-2",
        "tabs",
        "menus",
        "status bar",
      ],
    ],
    [
      "a key in the report dialog's note: the dialog, no chat window",
      async () => {
        await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
        await userEvent.click(screen.getByRole("menuitem", { name: "Prepare report…" }));
        const note = screen.getByLabelText("Your note (optional)");
        rendered.length = 0;
        fireEvent.change(note, { target: { value: "n" } });
      },
      ["report"],
      ["window view-1", "window view-2", "transcript view-1", "members", "navigator", "tabs", "menus"],
    ],
    ...(
      [
        ["the Join dialog's channel name", "Channels", "Join channel…", "Channel name", "join"],
        ["the Set Away dialog's reason", "Tools", "Set Away / AFK…", "Reason (optional)", "away"],
        [
          "the Private conversation dialog's name",
          "Tools",
          "Private conversation…",
          "Who would you like to talk to?",
          "person",
        ],
      ] as const
    ).map(([field, menu, item, label, dialog]): Road => [
      `a key in ${field}: the dialog, no chat window, navigator, tabs, menus or status bar`,
      async () => {
        await userEvent.click(screen.getByRole("menuitem", { name: menu }));
        await userEvent.click(screen.getByRole("menuitem", { name: (name) => name.startsWith(item) }));
        const input = await screen.findByLabelText(label);
        await act(async () => undefined);
        rendered.length = 0;
        await userEvent.type(input, "k", { skipClick: true });
      },
      [dialog],
      [
        "window view-1",
        "window view-2",
        "transcript view-1",
        "members",
        "navigator",
        "tabs",
        "menus",
        "status bar",
      ],
    ]),
    // An open dialog renders for what it shows: every field it renders has its name and type set
    // again, which a snapshot of new lines would do several times a second.
    ...(
      [
        ["the Join dialog", "Channels", "Join channel…", "Channel name", "join"],
        ["the Browse channels dialog", "Channels", "Browse channels…", "Find channel", "browse"],
        ["the Set Away dialog", "Tools", "Set Away / AFK…", "Reason (optional)", "away"],
        [
          "the Private conversation dialog",
          "Tools",
          "Private conversation…",
          "Who would you like to talk to?",
          "person",
        ],
      ] as const
    ).map(([name, menu, item, label, dialog]): Road => [
      `a line to #a with ${name} open: #a's window, not the dialog`,
      async (push) => {
        await userEvent.click(screen.getByRole("menuitem", { name: menu }));
        await userEvent.click(screen.getByRole("menuitem", { name: (text) => text.startsWith(item) }));
        await screen.findByLabelText(label);
        await act(async () => undefined);
        rendered.length = 0;
        push([with_line(a, 41), b]);
      },
      ["window view-1"],
      [dialog],
    ]),
  ])("%s", async (_, road, renders, quiet) => {
    const push = await start();
    rendered.length = 0;
    await road(push);
    await act(async () => undefined);
    const seen = new Set(rendered);
    for (const name of renders) expect(seen, name).toContain(name);
    for (const name of quiet) expect(seen, name).not.toContain(name);
    expect([...seen].filter((name) => name.endsWith("view-2"))).toEqual([]);
  });
});

describe("the drawn frame", () => {
  it("offers a report once the active view's first line arrives, though nothing else changed", async () => {
    const push = await start();
    const quiet_a = { ...a, lines: [] };
    push([quiet_a, b]);
    await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
    expect(screen.getByRole("menuitem", { name: "Prepare report…" })).toBeDisabled();
    await userEvent.keyboard("{Escape}");
    push([with_line(quiet_a, 41), b]);
    await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
    expect(screen.getByRole("menuitem", { name: "Prepare report…" })).toBeEnabled();
  });
});

// The dialogs render only for the parts of a snapshot that they compare; what they show must still
// follow every snapshot that changes it.
describe("an open dialog shows what a snapshot changes in it", () => {
  it.each<[string, string, string, Partial<Snapshot>, string | RegExp]>([
    [
      // Entries of one listing arrive under one generation.
      "the browser, a new channel in the list",
      "Channels",
      "Browse channels…",
      {
        directory: [
          { name: "#a", members: 201, topic: "" },
          { name: "#fresh", members: 3, topic: "" },
        ],
      },
      "#fresh",
    ],
    [
      "the Ignored nicknames dialog, a new nickname",
      "Tools",
      "Ignored nicknames…",
      { ignored: ["pest"] },
      "pest",
    ],
    [
      "the Create channel dialog, the server's topic limit",
      "Channels",
      "Create Channel…",
      { topic_limit: 123 },
      /Up to 123 UTF-8 bytes/,
    ],
  ])("%s", async (_, menu, item, change, shown) => {
    const push = await start();
    await userEvent.click(screen.getByRole("menuitem", { name: menu }));
    await userEvent.click(screen.getByRole("menuitem", { name: (text) => text.startsWith(item) }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).queryAllByText(shown)).toEqual([]);
    push([a, b], change);
    await act(async () => undefined);
    expect(within(dialog).getAllByText(shown).length).toBeGreaterThan(0);
  });
});

describe("windows that cannot be seen", () => {
  it("a minimized window draws the first of a burst of lines at once and the rest later, not each", async () => {
    const push = await start();
    await userEvent.click(screen.getByRole("button", { name: "Minimize #b" }));
    await act(async () => undefined);
    rendered.length = 0;
    let view = b;
    for (let id = 200; id < 204; id += 1) {
      view = with_line(view, id);
      push([a, view]);
      await act(async () => undefined);
    }
    expect(rendered.filter((name) => name === "window view-2")).toHaveLength(1);
  });
});
