import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Snapshot, View } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { Desktop } from "../desktop/Desktop";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_line, make_snapshot, make_view, UNPACED } from "../test/fixtures";

const status = make_view("status", "Status");
const fishing = make_view("view-2", "#fishing", { joined: true, members: ["@bob", "carol"] });

async function start() {
  const fake = install_fake_shell({
    get_preferences: () => ({ ...default_preferences(), arrangement: "floating" }),
  });
  await act(async () => render(<Desktop pace={UNPACED} />));
  let revision = 0;
  const push = (views: View[], fields: Partial<Snapshot> = {}) =>
    act(() =>
      fake.channels()[0]?.push(
        make_snapshot({
          revision: (revision += 1),
          status: "ready",
          nickname: "bob",
          views: Object.fromEntries(
            views.map((view) => [view.kind === "status" ? "status" : view.name, view]),
          ),
          ...fields,
        }),
      ),
    );
  // The channel list that every ready connection requests by itself is not the user's doing.
  const automatic = (c: (typeof fake.calls)[number]) => c.args?.input === "/list";
  const sent = (command: string) =>
    fake.calls.filter((c) => c.command === command && !automatic(c)).map((c) => c.args);
  return { push, sent };
}

const tab = (name: string) => screen.getByRole("tab", { name });

afterEach(remove_fake_shell);

describe("the workspace in Desktop", () => {
  it("follows away changes of a channel's members, by folded name, with the roster unchanged", async () => {
    const { push } = await start();
    const hunting = make_view("view-3", "#hunting", { joined: true, members: ["dave"] });
    const carol = (name: string) =>
      within(screen.getByRole("tabpanel", { name: `${name} window` })).queryByTitle("carol — Away");
    push([status, fishing, hunting], { mapping: "rfc1459", away_nicks: { carol: true } });
    expect(carol("#fishing")).toHaveAttribute("data-away", "true");
    push([status, fishing, hunting], { mapping: "rfc1459", away_nicks: { carol: false, dave: true } });
    expect(carol("#fishing")).toBeNull();
    expect(
      within(screen.getByRole("tabpanel", { name: "#hunting window" })).getByTitle("dave — Away"),
    ).toBeInTheDocument();
    push([status, fishing, hunting], { mapping: "rfc1459", away_nicks: { CAROL: true } });
    expect(carol("#fishing")).toBeNull();
    push([status, fishing, hunting], { mapping: "rfc1459", away_nicks: { carol: true } });
    expect(carol("#fishing")).toHaveAttribute("data-away", "true");
  });

  it("opens a window per view and counts unread lines and mentions on the tab of another view", async () => {
    const { push } = await start();
    push([status, { ...fishing, lines: [make_line(1)] }]);
    expect(screen.getByRole("tabpanel", { name: "#fishing window" })).toBeInTheDocument();
    expect(screen.getByRole("tabpanel", { name: "Status window" })).toHaveClass("active-window");
    expect(within(tab("#fishing")).queryByText("1")).toBeNull();

    push([
      status,
      {
        ...fishing,
        lines: [make_line(1), make_line(2, { text: "bob: look" }), make_line(3, { sender: "BOB" })],
      },
    ]);
    const strip = screen.getByRole("tablist", { name: "Open conversations" });
    const fishing_tab = within(strip).getByRole("tab", { name: "#fishing" });
    expect(fishing_tab.closest(".conversation-tab")).toHaveClass("has-unread", "has-mention");
    expect(fishing_tab.querySelector(".unread-count")?.textContent).toBe("1");
    expect(fishing_tab).toHaveAttribute("title", "#fishing — 1 unread");
    expect(within(fishing_tab).getByRole("img", { name: "Nickname mentioned" })).toBeInTheDocument();

    await userEvent.click(fishing_tab);
    expect(fishing_tab.querySelector(".unread-count")).toBeNull();
    expect(fishing_tab).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tabpanel", { name: "#fishing window" })).toHaveClass("active-window");
  });

  it("names a game channel's tab with its game, marks it, and notes a minimized window", async () => {
    const { push } = await start();
    push([status, make_view("view-5", "#wow-ganking-now", { joined: true })]);
    const game_tab = tab("ganking now — World of Warcraft");
    expect(game_tab.querySelector(".tab-game")).toHaveTextContent("W");
    expect(game_tab.querySelector(".tab-game")).toHaveAttribute("aria-hidden", "true");
    await userEvent.click(screen.getByRole("button", { name: "Minimize #wow-ganking-now" }));
    expect(game_tab).toHaveAttribute("title", "ganking now (minimized)");
    expect(game_tab.closest(".conversation-tab")).toHaveClass("is-minimized");
    expect(game_tab).toHaveAttribute("aria-selected", "false");
  });

  it("saves a resized window's layout and brings it back in the same place on the next start", async () => {
    const { push, sent } = await start();
    push([status, fishing]);
    await userEvent.click(tab("#fishing"));
    const panel = screen.getByRole("tabpanel", { name: "#fishing window" });
    // The click hands the focus to the input line at the next animation frame; moving the focus
    // before that frame would lose it again, and the arrow keys with it.
    await vi.waitFor(() => expect(within(panel).getByRole("textbox")).toHaveFocus());
    const grip = screen.getByRole("button", { name: "Resize #fishing" });
    act(() => grip.focus());
    await userEvent.keyboard("{Shift>}{ArrowLeft}{ArrowUp}{/Shift}");
    const placed = {
      left: panel.style.left,
      top: panel.style.top,
      width: panel.style.width,
      height: panel.style.height,
    };
    expect(placed.width).toBe("854px");
    type Saved = { layouts: { key: string; width: number }[] } | undefined;
    await vi.waitFor(() => {
      const saved = sent("save_preferences").at(-1)?.preferences as Saved;
      expect(saved?.layouts.find((layout) => layout.key === "channel:#fishing")?.width).toBe(854);
    });
    const layouts = (sent("save_preferences").at(-1)!.preferences as { layouts: unknown[] }).layouts;
    cleanup();
    remove_fake_shell();

    const again = install_fake_shell({
      get_preferences: () => ({ ...default_preferences(), arrangement: "floating", layouts }),
    });
    await act(async () => render(<Desktop pace={UNPACED} />));
    act(() =>
      again.channels()[0]?.push(
        make_snapshot({
          revision: 1,
          status: "ready",
          nickname: "bob",
          views: { "#fishing": fishing, status },
        }),
      ),
    );
    const back = screen.getByRole("tabpanel", { name: "#fishing window", hidden: true });
    expect({
      left: back.style.left,
      top: back.style.top,
      width: back.style.width,
      height: back.style.height,
    }).toEqual(placed);
  });

  it("activates a private conversation once a /query's view arrives", async () => {
    const { push, sent } = await start();
    push([status]);
    const input = within(screen.getByRole("tabpanel", { name: "Status window" })).getByRole("textbox");
    await userEvent.type(input, "/query Carol{Enter}");
    expect(sent("execute")).toEqual([{ input: "/query Carol", target: "Status" }]);
    push([status, make_view("view-4", "carol")]);
    expect(tab("carol")).toHaveAttribute("aria-selected", "true");
  });

  it("refuses plain text in the Status window and keeps it", async () => {
    const { push, sent } = await start();
    push([status]);
    const input = within(screen.getByRole("tabpanel", { name: "Status window" })).getByRole("textbox");
    await userEvent.type(input, "hello{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Choose a channel or private conversation before sending a message.",
    );
    expect(input).toHaveValue("hello");
    expect(sent("execute")).toEqual([]);
  });

  it("moves between tabs with the arrow keys, wrapping, and closes a conversation from its tab", async () => {
    const { push, sent } = await start();
    push([status, fishing]);
    act(() => tab("Status").focus());
    await userEvent.keyboard("{ArrowLeft}");
    expect(tab("#fishing")).toHaveFocus();
    expect(tab("#fishing")).toHaveAttribute("aria-selected", "true");
    await userEvent.keyboard("{Home}");
    expect(tab("Status")).toHaveFocus();
    expect(screen.queryByRole("button", { name: "Close conversation Status" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Close conversation #fishing" }));
    expect(sent("close_view")).toEqual([{ viewId: "view-2" }]);
  });

  it("opens a tab's window menu at the tab by Shift+F10 or the ContextMenu key, at the pointer by a right-click", async () => {
    const { push } = await start();
    push([status, fishing]);
    const fishing_tab = tab("#fishing");
    fishing_tab.getBoundingClientRect = () => ({ left: 200, top: 30 }) as DOMRect;
    const menu = () => screen.getByRole("menu", { name: "window actions" });
    fireEvent.keyDown(fishing_tab, { key: "F10", shiftKey: true });
    expect(menu()).toHaveStyle({ left: "200px", top: "30px" });
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.keyDown(fishing_tab, { key: "ContextMenu" });
    expect(menu()).toHaveStyle({ left: "200px", top: "30px" });
    fireEvent.contextMenu(fishing_tab, { clientX: 300, clientY: 40 });
    expect(menu()).toHaveStyle({ left: "300px", top: "40px" });
    expect(within(menu()).getByRole("menuitem", { name: "Close conversation" })).toBeEnabled();
  });

  it("prepares a report of the last message from Tools, and of the chosen one from its menu", async () => {
    const { push } = await start();
    const lines = [
      make_line(1, { sender: "carol", text: "first" }),
      make_line(2, { sender: "carol", text: "second" }),
    ];
    push([status, { ...fishing, lines }]);
    await userEvent.click(tab("#fishing"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Prepare report…" }));
    const chosen = () => screen.getByRole<HTMLSelectElement>("combobox", { name: "Selected message" }).value;
    expect(chosen()).toBe("2");
    await userEvent.click(screen.getByRole("button", { name: "Close" }));

    const first = within(screen.getByRole("tabpanel", { name: "#fishing window" })).getByText("first");
    fireEvent.contextMenu(first.closest(".line")!, { clientX: 5, clientY: 5 });
    await userEvent.click(screen.getByRole("menuitem", { name: "Prepare report…" }));
    expect(chosen()).toBe("1");
  });

  it("stops ignoring a nickname from the Ignored dialog through the session, not the banner", async () => {
    const { push, sent } = await start();
    push([status], { ignored: ["dave"] });
    await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Ignored nicknames…" }));
    await userEvent.click(screen.getByRole("button", { name: "Stop ignoring dave" }));
    expect(sent("execute")).toEqual([{ input: "/unignore dave", target: "Status" }]);
  });

  it("falls back to the first view when the active one goes, keeping the draft of a closed window", async () => {
    const { push } = await start();
    push([status, fishing]);
    await userEvent.click(tab("#fishing"));
    await userEvent.type(
      within(screen.getByRole("tabpanel", { name: "#fishing window" })).getByRole("textbox"),
      "half",
    );
    push([status]);
    expect(tab("Status")).toHaveAttribute("aria-selected", "true");
    push([status, fishing]);
    expect(
      within(screen.getByRole("tabpanel", { name: "#fishing window" })).getByRole("textbox"),
    ).toHaveValue("half");
  });
});

describe("a window out of sight", () => {
  it("draws a snapshot after the shown window, which draws it before the message's task ends", async () => {
    const fake = install_fake_shell({
      get_preferences: () => ({ ...default_preferences(), arrangement: "maximized" }),
    });
    await act(async () => render(<Desktop pace={UNPACED} />));
    const hunting = make_view("view-3", "#hunting", { joined: true, members: ["dave"] });
    const push = (revision: number, ids: number[]) =>
      fake.channels()[0]?.push(
        make_snapshot({
          revision,
          status: "ready",
          nickname: "bob",
          views: Object.fromEntries(
            [status, fishing, hunting].map((view) => [
              view.kind === "status" ? "status" : view.name,
              {
                ...view,
                lines: ids.map((id) => make_line(id)),
                members: view === hunting ? ids.map((id) => `member${id}`) : view.members,
              },
            ]),
          ),
        }),
      );
    const last_line = (id: string) =>
      [...document.querySelectorAll(`#panel-${id} .transcript .line`)].at(-1)?.textContent ?? "";
    // A hidden window draws no lines, but its title still follows the snapshot.
    const state = (id: string) => document.querySelector(`#panel-${id} .child-state`)?.textContent;
    await act(async () => push(1, [1]));
    await act(async () => tab("#fishing").click());
    // Outside act(): the page's own event loop, where a deferred render has not run yet.
    const act_environment: unknown = Reflect.get(globalThis, "IS_REACT_ACT_ENVIRONMENT");
    Reflect.set(globalThis, "IS_REACT_ACT_ENVIRONMENT", false);
    try {
      push(2, [1, 2]);
      expect(last_line("view-2")).toContain("line 2");
      expect(state("view-3")).toBe("1 member");
      await waitFor(() => expect(state("view-3")).toBe("2 members"));
      expect(last_line("view-3")).toBe("");
    } finally {
      Reflect.set(globalThis, "IS_REACT_ACT_ENVIRONMENT", act_environment);
    }
    await act(async () => tab("#hunting").click());
    expect(last_line("view-3")).toContain("line 2");
    expect(last_line("view-2")).toBe("");
  });
});
