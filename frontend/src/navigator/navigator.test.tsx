import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { DirectoryEntry, Snapshot, View } from "../bridge/types";
import { TYPING_PAUSE_MS } from "../shared/typing_pause";
import { make_snapshot, make_view } from "../test/fixtures";
import { ChannelBrowser } from "./ChannelBrowser";
import { ChannelNavigator } from "./ChannelNavigator";
import { navigator_limit, NavigatorDivider } from "./NavigatorDivider";

/** What a key changes beyond its own field is drawn once the typing pauses. */
const typing_pause = () => act(() => new Promise((paused) => setTimeout(paused, TYPING_PAUSE_MS + 20)));

const directory: DirectoryEntry[] = [
  { name: "#lobby", members: 40, topic: "Welcome" },
  { name: "#barrens", members: 12, topic: "" },
  { name: "#wow-ganking-now", members: 5, topic: "Westfall" },
  { name: "#minecraft-redstone", members: 3, topic: "" },
  { name: "#fishing", members: 5, topic: "Bring bait" },
];

const ready = (fields: Partial<Snapshot> = {}) =>
  make_snapshot({
    status: "ready",
    epoch: 1,
    directory,
    directory_complete: true,
    directory_generation: 1,
    ...fields,
  });

function navigator(snapshot: Snapshot | null, views: View[] = []) {
  const props = {
    onSelect: vi.fn(),
    onJoin: vi.fn(),
    onCreate: vi.fn(),
    onFeedback: vi.fn(),
    onRefresh: vi.fn(),
    onClose: vi.fn(),
    onLeave: vi.fn(),
  };
  render(<ChannelNavigator snapshot={snapshot} views={views} active="view-3" {...props} />);
  return props;
}

/** The captions of the game groups, without their hidden arrow and mark. */
const group_names = () =>
  screen
    .getAllByRole("button")
    .filter((button) => button.classList.contains("navigator-group"))
    .map((button) =>
      [...button.childNodes]
        .filter((node) => !(node instanceof Element && node.hasAttribute("aria-hidden")))
        .map((node) => node.textContent)
        .join(""),
    );

describe("ChannelNavigator", () => {
  it("shows every game with World of Warcraft and Other Games open and unlisted channels greyed", () => {
    navigator(ready({ directory: directory.filter((entry) => entry.name !== "#barrens") }));
    expect(screen.getAllByRole("button", { expanded: true }).map((b) => b.textContent)).toEqual([
      "▾WWorld of Warcraft",
      "▾◈ Other Games",
    ]);
    expect(screen.getAllByRole("button", { expanded: false })).toHaveLength(9);
    const barrens = screen.getByTitle(
      "#barrens — official channel — not listed on this server; refresh when available",
    );
    expect(barrens).toBeDisabled();
    expect(screen.getByTitle("#lobby — official channel")).toBeEnabled();
    const other = document.getElementById("other-game-channels")!;
    expect(within(other).getByText("#fishing")).toBeInTheDocument();
    expect(within(other).queryByText("#redstone")).toBeNull();
  });

  it("counts a joined channel's members even when the directory lacks it", async () => {
    const joined = make_view("view-3", "#wow-pvp", { joined: true, members: ["@me", "you"] });
    const props = navigator(ready(), [make_view("status", "Status"), joined]);
    const button = screen.getByTitle("#wow-pvp");
    expect(button).toHaveClass("navigator-channel", "selected");
    expect(button).toHaveAttribute("aria-current", "true");
    expect(within(button).getByLabelText("2 members")).toHaveTextContent("2");
    await userEvent.click(button);
    expect(props.onSelect).toHaveBeenCalledWith("view-3");
    await userEvent.click(screen.getByTitle("#wow-ganking-now"));
    expect(props.onJoin).toHaveBeenCalledWith("#wow-ganking-now");
  });

  it("shows no counts and disables channels while offline", () => {
    navigator(make_snapshot({ directory, directory_complete: false }));
    expect(screen.getByTitle("#lobby — official channel")).toBeDisabled();
    expect(screen.getAllByLabelText("Count unavailable").length).toBeGreaterThan(0);
    expect(screen.getByText("Connect to load channel availability.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh channels" })).toBeDisabled();
  });

  it.each<[string, Partial<Snapshot>, string, string | null]>([
    ["a list on its way", { directory_complete: false }, "Loading channels…", null],
    [
      "a list not loaded since the last one timed out",
      { directory: [], directory_complete: false, directory_error: "Timed out on the last connection" },
      "Could not refresh. Use Refresh to try again.",
      "Loading channels…",
    ],
  ])("tells of %s while ready", (_, fields, shown, absent) => {
    navigator(ready(fields));
    expect(screen.getByText(shown)).toHaveClass("navigator-note");
    if (absent) expect(screen.queryByText(absent)).toBeNull();
    expect(screen.getByRole("button", { name: "Refresh channels" })).toBeEnabled();
  });

  it.each([
    // A game's name opens its group with all its channels.
    ["minecraft", ["Minecraft"], ["#overworld", "#redstone"], false],
    // A word of a game channel shows that channel and the Create button, not the official one.
    ["ganking", ["World of Warcraft"], ["ganking now"], false],
    ["GLOBAL", [], [], true],
    ["lobby", [], [], true],
  ])("search %j", async (query, games, channels, global) => {
    navigator(ready());
    await userEvent.type(screen.getByRole("textbox", { name: "Search games or channels" }), query);
    await typing_pause();
    expect(group_names()).toEqual([...games, "◈ Other Games"]);
    for (const name of channels) expect(screen.getByText(name)).toBeInTheDocument();
    if (query === "ganking") {
      expect(screen.queryByText("#barrens")).toBeNull();
      expect(screen.getByRole("button", { name: "Create Channel in World of Warcraft" })).toBeEnabled();
    }
    expect(screen.queryByText("◎ Global") !== null).toBe(global);
  });

  it("takes a key down from the search into the tree of the whole search, before the typing pauses", () => {
    navigator(ready());
    const search = screen.getByRole("textbox", { name: "Search games or channels" });
    fireEvent.change(search, { target: { value: "minecraft" } });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    expect(screen.getByRole("button", { name: /Minecraft/, expanded: true })).toHaveFocus();
  });

  it("Escape clears the search and shows the whole tree at once; Escape in an empty search leaves it", async () => {
    const { onLeave } = navigator(ready());
    const all = group_names();
    const search = screen.getByRole("textbox", { name: "Search games or channels" });
    await userEvent.type(search, "minecraft");
    await typing_pause();
    expect(group_names()).not.toEqual(all);
    await userEvent.keyboard("{Escape}");
    expect(search).toHaveValue("");
    expect(group_names()).toEqual(all);
    expect(onLeave).not.toHaveBeenCalled();
    await userEvent.keyboard("{Escape}");
    expect(onLeave).toHaveBeenCalledTimes(1);
  });

  it("moves the focus through the list with the arrow keys, wrapping", () => {
    navigator(ready());
    const search = screen.getByRole("textbox", { name: "Search games or channels" });
    fireEvent.keyDown(search, { key: "ArrowDown" });
    const lobby = screen.getByTitle("#lobby — official channel");
    expect(lobby).toHaveFocus();
    fireEvent.keyDown(lobby, { key: "ArrowUp" });
    const last = screen.getAllByRole("button", { name: /Create Channel/ }).at(-1);
    expect(last).toHaveFocus();
    fireEvent.keyDown(last!, { key: "ArrowDown" });
    expect(lobby).toHaveFocus();
    fireEvent.keyDown(lobby, { key: "End" });
    expect(last).toHaveFocus();
  });
});

describe("NavigatorDivider", () => {
  it.each([
    [1000, 320],
    [1400, 360],
    [761, 243],
    [760, 180],
    [500, 180],
  ])("limits a %d pixel viewport to %d", (viewport, limit) => {
    expect(navigator_limit(viewport)).toBe(limit);
  });

  it("steps by keys and follows a drag within the range", () => {
    const onWidth = vi.fn<(width: number) => void>();
    render(<NavigatorDivider width={315} limit={320} onWidth={onWidth} />);
    const divider = screen.getByRole("separator", { name: "Resize channel navigator" });
    expect(divider).toHaveAttribute("aria-valuemax", "320");
    fireEvent.keyDown(divider, { key: "ArrowRight" });
    fireEvent.keyDown(divider, { key: "ArrowLeft" });
    fireEvent.keyDown(divider, { key: "Home" });
    expect(onWidth.mock.calls.map(([width]) => width)).toEqual([320, 305, 180]);
    onWidth.mockClear();
    fireEvent.pointerDown(divider, { button: 0, clientX: 500, pointerId: 1 });
    fireEvent.pointerMove(divider, { clientX: 400.4, pointerId: 1 });
    fireEvent.pointerMove(divider, { clientX: 600, pointerId: 1 });
    fireEvent.pointerUp(divider, { pointerId: 1 });
    fireEvent.pointerMove(divider, { clientX: 450, pointerId: 1 });
    expect(onWidth.mock.calls.map(([width]) => width)).toEqual([215, 320]);
  });
});

describe("ChannelBrowser", () => {
  function browser(
    snapshot: Snapshot | null,
    refresh: () => boolean | Promise<boolean> = vi.fn(() => true),
    joining: string | null = null,
  ) {
    const props = { onJoin: vi.fn(), onCreate: vi.fn(), onRefresh: refresh, onClose: vi.fn() };
    const view = render(<ChannelBrowser snapshot={snapshot} joining={joining} error="" {...props} />);
    const rerender = (next: Snapshot) =>
      view.rerender(<ChannelBrowser snapshot={next} joining={joining} error="" {...props} />);
    return { ...props, rerender };
  }

  const row_names = () =>
    screen
      .getAllByRole("row")
      .slice(1)
      .map((row) => row.querySelector(".directory-name")?.getAttribute("title"));

  it("asks for a fresh list on opening and waits for it", () => {
    const { onRefresh, rerender } = browser(ready());
    expect(onRefresh).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("button", { name: "Refresh" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Join" })).toBeDisabled();
    expect(screen.getByText("Receiving the server channel list…")).toBeInTheDocument();
    rerender(ready({ revision: 2, listing: true }));
    rerender(ready({ revision: 3, directory_generation: 2 }));
    expect(screen.getByRole("button", { name: "Join" })).toBeEnabled();
    expect(screen.getByText("5 of 5 channels shown. Counts are from the last refresh.")).toBeInTheDocument();
    // A new connection asks again.
    rerender(ready({ revision: 4, epoch: 2, directory_generation: 2 }));
    expect(onRefresh).toHaveBeenCalledTimes(2);
  });

  it("asks once on opening, also where development mode runs each effect twice", () => {
    const onRefresh = vi.fn(() => true);
    const actions = { onJoin: vi.fn(), onCreate: vi.fn(), onRefresh, onClose: vi.fn() };
    render(<ChannelBrowser snapshot={ready()} joining={null} error="" {...actions} />, {
      reactStrictMode: true,
    });
    expect(onRefresh).toHaveBeenCalledTimes(1);
  });

  it("refreshes on request and waits for the newer list", async () => {
    const { onRefresh, rerender } = browser(ready());
    rerender(ready({ revision: 2, directory_generation: 2 }));
    const refresh = screen.getByRole("button", { name: "Refresh" });
    await userEvent.click(refresh);
    expect(onRefresh).toHaveBeenCalledTimes(2);
    expect(refresh).toBeDisabled();
    rerender(ready({ revision: 3, directory_generation: 2 }));
    expect(screen.getByText("Receiving the server channel list…")).toBeInTheDocument();
    rerender(ready({ revision: 4, directory_generation: 3 }));
    expect(refresh).toBeEnabled();
  });

  it("ends its refresh at once when the request is refused", async () => {
    browser(
      ready(),
      vi.fn(async () => false),
    );
    await waitFor(() => expect(screen.getByRole("button", { name: "Refresh" })).toBeEnabled());
  });

  it("sorts by users largest first with ties by name, keeping the selection on the channel", async () => {
    const { onJoin } = browser(
      ready(),
      vi.fn(async () => false),
    );
    await screen.findByRole("button", { name: "Join", hidden: false });
    const table = within(screen.getByRole("table"));
    await userEvent.click(table.getByText("#fishing"));
    await userEvent.click(screen.getByRole("button", { name: "Sort by user count" }));
    expect(row_names()).toEqual([
      "#lobby",
      "#barrens",
      "#fishing",
      "#wow-ganking-now",
      "#minecraft-redstone",
    ]);
    expect(screen.getByRole("columnheader", { name: /Users/ })).toHaveAttribute("aria-sort", "descending");
    const fishing = table.getByText("#fishing").closest("tr")!;
    expect(fishing).toHaveAttribute("aria-selected", "true");
    fireEvent.keyDown(fishing, { key: "ArrowDown" });
    expect(screen.getByText("ganking now").closest("tr")).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: "Enter" });
    expect(onJoin).toHaveBeenCalledWith("#wow-ganking-now");
  });

  it("falls back to the first row when the selected channel leaves", async () => {
    const { rerender } = browser(
      ready(),
      vi.fn(async () => false),
    );
    const table = within(screen.getByRole("table"));
    await userEvent.click(await table.findByText("#fishing"));
    rerender(ready({ revision: 2, directory: directory.slice(0, 2) }));
    expect(table.getByText("#barrens").closest("tr")).toHaveAttribute("aria-selected", "true");
  });

  it.each([
    ["zzz", "No channel names match your search."],
    ["   ", null],
  ])("filter %j", async (filter, empty) => {
    browser(
      ready(),
      vi.fn(async () => false),
    );
    await userEvent.type(screen.getByRole("searchbox"), filter);
    await typing_pause();
    if (empty) expect(screen.getByText(empty)).toHaveClass("directory-empty");
    else expect(row_names()).toHaveLength(5);
  });

  it("explains an offline, truncated or failed directory", () => {
    const { onRefresh, rerender } = browser(null);
    expect(onRefresh).not.toHaveBeenCalled();
    expect(screen.getByText("Connect to browse channels.")).toBeInTheDocument();
    rerender(make_snapshot({ directory_truncated: true, directory_error: "Channel list timed out" }));
    expect(screen.getByText(/Directory limit reached/)).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Channel list: Channel list timed out");
  });
});
