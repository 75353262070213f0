import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { create_store } from "../bridge/store";
import type { View } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { make_line, make_view } from "../test/fixtures";
import { ChatWindow, type ChatWindowProps } from "./ChatWindow";

const geometry = {
  x: 0,
  y: 0,
  width: 600,
  height: 400,
  mode: "normal" as const,
  z: 2,
  restore: "normal" as const,
};

function Harness({ onSubmit, ...fields }: Partial<ChatWindowProps>) {
  const [drafts] = useState(() => create_store<Readonly<Record<string, string>>>({}));
  const id = fields.view?.id ?? "view-2";
  return (
    <ChatWindow
      view={make_view("view-2", "#fishing", { joined: true })}
      geometry={geometry}
      z={2}
      active
      visible
      preferences={default_preferences()}
      ready
      menu_open={false}
      nickname="Alice"
      prefixes="~&@%+"
      mapping="ascii"
      awayNicks={{}}
      drafts={drafts}
      onDraft={(text) => drafts.update((all) => ({ ...all, [id]: text }))}
      onSelect={vi.fn()}
      onGeometry={vi.fn()}
      onMinimize={vi.fn()}
      onMaximize={vi.fn()}
      onClose={vi.fn()}
      onSubmit={onSubmit ?? vi.fn(async () => true)}
      onContext={vi.fn()}
      onMemberWidth={vi.fn()}
      onQuery={vi.fn()}
      {...fields}
    />
  );
}

describe("title bar", () => {
  it.each([
    [["alice"], "1 member"],
    [["alice", "bob"], "2 members"],
    [[], "0 members"],
  ])("counts the members %j as %s", (members, text) => {
    const { container } = render(
      <Harness view={make_view("view-2", "#fishing", { joined: true, members })} />,
    );
    expect(container.querySelector(".child-state")).toHaveTextContent(new RegExp(`^${text}$`));
  });
});

const lines_of = (container: HTMLElement) => Array.from(container.querySelectorAll(".transcript .line"));

describe("transcript lines", () => {
  it("shows actions, strips formatting and renders markup as text", () => {
    const view = make_view("view-2", "#fishing", {
      lines: [
        make_line(1, { sender: "bob", text: "\x01ACTION waves \x02hard\x02\x01" }),
        make_line(2, { sender: "bob", text: "\x01ACTION no end" }),
        make_line(3, {
          sender: "eve",
          text: '<img src=x onerror="alert(1)"><a href="javascript:alert(1)">x</a>',
        }),
        make_line(4, { sender: "srv", kind: "notice", text: "hello" }),
        make_line(5, { sender: "Alice", kind: "unconfirmed", text: "sent" }),
      ],
    });
    const { container } = render(
      <Harness view={view} preferences={{ ...default_preferences(), timestamps: false }} />,
    );
    expect(lines_of(container).map((line) => line.textContent)).toEqual([
      "* bob waves hard",
      "‹bob› ACTION no end",
      '‹eve› <img src=x onerror="alert(1)"><a href="javascript:alert(1)">x</a>',
      "srv hello",
      "‹Alice› sent (sent, unconfirmed)",
    ]);
    expect(container.querySelector(".transcript img, .transcript a")).toBeNull();
    expect(lines_of(container)[3]).toHaveClass("line", "notice");
  });

  it("highlights mentions of the own nickname in channel messages only", () => {
    const lines = [
      make_line(1, { sender: "bob", text: "hi \x0304alice\x03, see www.alice.example" }),
      make_line(2, { sender: "bob", text: "alice again", historical: true }),
      make_line(3, { sender: "bob", text: "alice notice", kind: "notice" }),
      make_line(4, { sender: "ALICE", text: "alice me" }),
    ];
    const { container, rerender } = render(<Harness view={make_view("view-2", "#fishing", { lines })} />);
    const highlighted = container.querySelectorAll(".mentioned-message");
    expect(highlighted).toHaveLength(1);
    expect(
      Array.from(highlighted[0]!.querySelectorAll("mark.nickname-mention"), (m) => m.textContent),
    ).toEqual(["alice"]);
    rerender(<Harness view={make_view("view-3", "bob", { lines })} />);
    expect(container.querySelector(".mentioned-message")).toBeNull();
  });

  it.each([
    [
      "ids in order, the oldest dropped",
      [Array.from({ length: 60 }, (_, i) => i + 1), Array.from({ length: 41 }, (_, i) => i + 30)],
    ],
    ["ids out of order", [[5, 3, 30, 4, 2]]],
  ])("shows every line once and in order across blocks: %s", (_name, runs) => {
    const view = (ids: number[]) =>
      make_view("view-2", "#fishing", { lines: ids.map((id) => make_line(id)) });
    const { container, rerender } = render(<Harness view={view(runs[0]!)} />);
    for (const ids of runs) {
      rerender(<Harness view={view(ids)} />);
      expect(lines_of(container).map((line) => line.textContent.split("› ")[1])).toEqual(
        ids.map((id) => `line ${id}`),
      );
    }
  });

  it("shows local time stamps with the UTC instant as machine value", () => {
    const received_at = Date.UTC(2026, 0, 2, 3, 4, 5);
    const { container } = render(
      <Harness view={make_view("view-2", "#fishing", { lines: [make_line(1, { received_at })] })} />,
    );
    const time = container.querySelector("time")!;
    expect(time).toHaveAttribute("datetime", "2026-01-02T03:04:05.000Z");
    expect(time).toHaveAttribute("title", "Local receive time");
    expect(time.textContent).toMatch(/^\d\d:\d\d$/);
  });

  it("draws a line whose receive time is beyond the calendar, with no machine value", () => {
    const line = make_line(1, { received_at: 8.64e15 + 1 });
    const { container } = render(<Harness view={make_view("view-2", "#fishing", { lines: [line] })} />);
    const time = container.querySelector("time")!;
    expect(time).not.toHaveAttribute("datetime");
    expect(time.textContent).toBe("--:--");
    expect(lines_of(container)[0]).toHaveTextContent("line 1");
  });
});

describe("scrolling", () => {
  function measure(element: HTMLElement, height: { value: number }) {
    Object.defineProperty(element, "scrollHeight", { configurable: true, get: () => height.value });
    Object.defineProperty(element, "clientHeight", { configurable: true, get: () => 100 });
  }

  it("stops following new lines when scrolled up, and the jump button returns to the end", async () => {
    const view = (count: number): View =>
      make_view("view-2", "#fishing", { lines: Array.from({ length: count }, (_, i) => make_line(i + 1)) });
    const height = { value: 1000 };
    const { container, rerender } = render(<Harness view={view(10)} />);
    const transcript = container.querySelector<HTMLElement>(".transcript")!;
    measure(transcript, height);
    rerender(<Harness view={view(11)} />);
    expect(transcript.scrollTop).toBe(1000);

    fireEvent.wheel(transcript);
    transcript.scrollTop = 500;
    fireEvent.scroll(transcript);
    height.value = 1100;
    rerender(<Harness view={view(12)} />);
    expect(transcript.scrollTop).toBe(500);

    rerender(<Harness view={view(12)} visible={false} />);
    rerender(<Harness view={view(12)} visible />);
    expect(transcript.scrollTop).toBe(500);

    await userEvent.click(screen.getByRole("button", { name: "↓ Jump to latest messages" }));
    expect(transcript.scrollTop).toBe(1100);
    expect(screen.queryByRole("button", { name: "↓ Jump to latest messages" })).toBeNull();
  });

  it("follows the end, or keeps the user's place, after every change of its own box", () => {
    let resized: () => void = () => undefined;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          resized = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const view = make_view("view-2", "#fishing", { lines: [make_line(1)] });
    const height = { value: 1000 };
    const { container } = render(<Harness view={view} geometry={{ ...geometry, mode: "maximized" }} />);
    vi.unstubAllGlobals();
    const transcript = container.querySelector<HTMLElement>(".transcript")!;
    measure(transcript, height);
    // The main window grew and shrank back: the stored rectangle is the same, the box is not.
    transcript.scrollTop = 682;
    act(() => resized());
    expect(transcript.scrollTop).toBe(1000);

    // Layout moves the offset and reports a scroll, the box already back at its old size by then.
    transcript.scrollTop = 4;
    fireEvent.scroll(transcript);
    expect(screen.queryByRole("button", { name: "↓ Jump to latest messages" })).toBeNull();
    expect(transcript.scrollTop).toBe(1000);

    fireEvent.keyDown(transcript, { key: "PageUp" });
    transcript.scrollTop = 300;
    fireEvent.scroll(transcript);
    expect(screen.getByRole("button", { name: "↓ Jump to latest messages" })).toBeVisible();
    // Long after that key, a layout scroll while the user reads back keeps the user's place.
    const later = performance.now() + 5_000;
    vi.spyOn(performance, "now").mockReturnValue(later);
    transcript.scrollTop = 0;
    fireEvent.scroll(transcript);
    vi.restoreAllMocks();
    height.value = 1200;
    transcript.scrollTop = 0;
    act(() => resized());
    expect(transcript.scrollTop).toBe(300);
  });
});

describe("member list", () => {
  it("splits ranks, marks the own entry and away members", () => {
    const view = make_view("view-2", "#fishing", { joined: true, members: ["@+alice", "Alice", "bob"] });
    render(<Harness view={view} nickname="Alice" awayNicks={{ bob: true }} />);
    const list = screen.getByRole("complementary", { name: "Channel members" });
    const [first, second, third] = within(list).getAllByRole("button");
    expect(first).toHaveAttribute("title", "alice — channel rank @+");
    expect(first!.querySelector(".rank")?.textContent).toBe("@+");
    expect(first!.querySelector(".member-name")).toHaveClass("self-member");
    expect(first!.textContent).not.toContain("you");
    expect(second!.querySelector(".member-name")).toHaveClass("self-member");
    expect(second!.textContent).toContain("you");
    expect(third).toHaveAttribute("data-away", "true");
    expect(third).toHaveAttribute("title", "bob — Away");
    expect(within(list).getByText("Members (3)")).toBeInTheDocument();
  });

  it("keeps a member's row, its focus and selection across a roster change", async () => {
    const view = (members: string[]) => make_view("view-2", "#fishing", { joined: true, members });
    const { rerender } = render(<Harness view={view(["alice", "bob", "carol"])} />);
    const row = (name: string) =>
      within(screen.getByRole("complementary")).getByText(name).closest("button")!;
    const bob = row("bob");
    await userEvent.click(row("carol"));
    act(() => bob.focus());
    rerender(<Harness view={view(["@bob", "alice", "carol", "dave"])} />);
    expect(row("bob")).toBe(bob);
    expect(bob).toHaveFocus();
    expect(bob).toHaveAttribute("title", "bob — channel rank @");
    expect(bob.querySelector(".rank")?.textContent).toBe("@");
    expect(row("carol")).toHaveClass("selected-member");
    expect(row("dave")).not.toHaveClass("selected-member");
    expect(within(screen.getByRole("complementary")).getByText("Members (4)")).toBeInTheDocument();
  });

  it("gives entries that fold alike rows of their own", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const view = make_view("view-2", "#fishing", { joined: true, members: ["alice", "@ALICE", "bob"] });
    render(<Harness view={view} />);
    const rows = within(screen.getByRole("complementary")).getAllByRole("button");
    expect(rows.map((row) => row.title)).toEqual(["alice", "ALICE — channel rank @", "bob"]);
    expect(error.mock.calls.flat().join(" ")).not.toMatch(/same key/);
    error.mockRestore();
  });

  it("takes the whole entry as the nickname without prefixes", () => {
    render(
      <Harness view={make_view("view-2", "#fishing", { joined: true, members: ["@bob"] })} prefixes="" />,
    );
    const entry = within(screen.getByRole("complementary")).getByRole("button");
    expect(entry.querySelector(".member-name")?.textContent).toBe("@bob");
    expect(entry.querySelector(".rank")).toBeNull();
  });
});

describe("right-click and keyboard menus", () => {
  const view = make_view("view-2", "#fishing", {
    joined: true,
    members: ["@bob"],
    lines: [
      make_line(1, { sender: "bob", text: "hi" }),
      make_line(2, { kind: "system", sender: "Server", text: "joined" }),
    ],
  });

  it("routes a message line to its own menu and anything else in the transcript to the transcript's", () => {
    const onContext = vi.fn();
    const { container } = render(<Harness view={view} onContext={onContext} />);
    const [message, system] = lines_of(container);
    fireEvent.contextMenu(message!, { clientX: 5, clientY: 6 });
    fireEvent.contextMenu(system!, { clientX: 7, clientY: 8 });
    fireEvent.contextMenu(container.querySelector(".transcript")!, { clientX: 9, clientY: 10 });
    expect(onContext.mock.calls).toEqual([
      [5, 6, "message", "bob", view.lines[0]],
      [7, 8, "transcript"],
      [9, 10, "transcript"],
    ]);
  });

  it("opens a member's menu at the pointer, or beside the row by Shift+F10 and the ContextMenu key", () => {
    const onContext = vi.fn();
    render(<Harness view={view} onContext={onContext} />);
    const row = within(screen.getByRole("complementary")).getByRole("button");
    row.getBoundingClientRect = () => ({ left: 100, top: 50 }) as DOMRect;
    fireEvent.contextMenu(row, { clientX: 3, clientY: 4 });
    fireEvent.keyDown(row, { key: "F10", shiftKey: true });
    fireEvent.keyDown(row, { key: "ContextMenu" });
    fireEvent.keyDown(row, { key: "F10" });
    expect(onContext.mock.calls).toEqual([
      [3, 4, "member", "bob"],
      [120, 62, "member", "bob"],
      [120, 62, "member", "bob"],
    ]);
  });

  it("opens a conversation with a member by double-click and by Enter", async () => {
    const onQuery = vi.fn();
    render(<Harness view={view} onQuery={onQuery} />);
    const row = within(screen.getByRole("complementary")).getByRole("button");
    await userEvent.dblClick(row);
    row.focus();
    await userEvent.keyboard("{Enter}");
    expect(onQuery.mock.calls).toEqual([["bob"], ["bob"]]);
  });
});

describe("member divider", () => {
  it("widens and narrows by keys and follows a drag with the list on the right", () => {
    const onMemberWidth = vi.fn();
    const preferences = { ...default_preferences(), theme: "midnight" as const, member_width: 200 };
    render(<Harness onMemberWidth={onMemberWidth} preferences={preferences} />);
    const divider = screen.getByRole("separator", { name: "Resize member list" });
    expect(divider).toHaveAttribute("aria-valuenow", "200");
    fireEvent.keyDown(divider, { key: "ArrowLeft" });
    fireEvent.keyDown(divider, { key: "ArrowRight" });
    fireEvent.pointerDown(divider, { button: 0, clientX: 500 });
    fireEvent.pointerMove(divider, { clientX: 460 });
    fireEvent.pointerUp(divider);
    fireEvent.pointerMove(divider, { clientX: 100 });
    expect(onMemberWidth.mock.calls).toEqual([[210], [190], [240]]);
  });

  it("under the classic look, drags from the list's drawn width and the look's factor", () => {
    const onMemberWidth = vi.fn();
    render(
      <Harness onMemberWidth={onMemberWidth} preferences={{ ...default_preferences(), member_width: 200 }} />,
    );
    const divider = screen.getByRole("separator", { name: "Resize member list" });
    divider.style.setProperty("--classic-member-factor", "1.5");
    screen.getByRole("complementary").getBoundingClientRect = () => ({ width: 300 }) as DOMRect;
    fireEvent.pointerDown(divider, { button: 0, clientX: 500 });
    fireEvent.pointerMove(divider, { clientX: 470 });
    expect(onMemberWidth.mock.calls).toEqual([[220]]);
  });
});

describe("input line history", () => {
  const typed = () => screen.getByRole("textbox", { name: "Message or command" });

  async function send(text: string) {
    await userEvent.clear(typed());
    await userEvent.type(typed(), `${text}{Enter}`);
  }

  it("keeps one entry per text, newest first, and never keeps secrets", async () => {
    render(<Harness />);
    for (const text of [
      "one",
      "two",
      "one",
      "/PASS hunter2",
      "/Authenticate x",
      "/msg NickServ identify pw",
      "/MSG  chanserv op",
    ]) {
      await send(text);
    }
    expect(typed()).toHaveValue("");
    await userEvent.type(typed(), "draft");
    await userEvent.keyboard("{ArrowUp}");
    expect(typed()).toHaveValue("one");
    await userEvent.keyboard("{ArrowUp}{ArrowUp}");
    expect(typed()).toHaveValue("two");
    await userEvent.keyboard("{ArrowDown}");
    expect(typed()).toHaveValue("one");
    await userEvent.keyboard("{ArrowDown}");
    expect(typed()).toHaveValue("draft");
  });

  it("leaves the text and the history alone when the submission is refused", async () => {
    const onSubmit = vi.fn(async (text: string) => text !== "refused");
    render(<Harness onSubmit={onSubmit} />);
    await send("kept");
    await send("refused");
    expect(typed()).toHaveValue("refused");
    await userEvent.clear(typed());
    await userEvent.keyboard("{ArrowUp}{ArrowUp}");
    expect(typed()).toHaveValue("kept");
  });

  it("ignores blank text and plain text while not ready, but sends commands", async () => {
    const onSubmit = vi.fn(async () => true);
    render(<Harness onSubmit={onSubmit} ready={false} />);
    await send("   ");
    await send("hello");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    await send("/help");
    expect(onSubmit.mock.calls).toEqual([["/help"]]);
  });
});

describe("window frame", () => {
  it("moves by the title bar and resizes by keys", async () => {
    const onGeometry = vi.fn();
    const onSelect = vi.fn();
    const { container } = render(<Harness onGeometry={onGeometry} onSelect={onSelect} />);
    const title = container.querySelector(".child-title")!;
    fireEvent.pointerDown(title, { button: 0, clientX: 100, clientY: 100, pointerId: 1 });
    fireEvent.pointerMove(title, { clientX: 130, clientY: 90, pointerId: 1 });
    fireEvent.pointerUp(title, { pointerId: 1 });
    fireEvent.pointerMove(title, { clientX: 500, clientY: 500, pointerId: 1 });
    expect(onSelect).toHaveBeenCalled();
    expect(onGeometry.mock.calls).toEqual([[{ x: 30, y: -10, width: 600, height: 400 }]]);

    onGeometry.mockClear();
    const grip = screen.getByRole("button", { name: "Resize #fishing" });
    act(() => grip.focus());
    await userEvent.keyboard("{ArrowRight}{Shift>}{ArrowUp}{/Shift}");
    expect(onGeometry.mock.calls).toEqual([
      [{ x: 0, y: 0, width: 610, height: 400 }],
      [{ x: 0, y: 0, width: 600, height: 360 }],
    ]);
  });

  it.each([
    ["the title bar", "the input", ".child-title", 0, false],
    ["the frame", "the input", "section", 0, false],
    ["a member, which takes the focus", "the member", ".conversation > aside li button", 0, false],
    ["the topic, selecting text", "nothing", ".topic-bar span + span", 0, true],
    ["the title bar with the secondary button", "nothing", ".child-title", 2, false],
  ] as const)("a press on %s leaves the keys with %s", (_, keys, part, button, selecting) => {
    const view = make_view("view-2", "#fishing", { joined: true, topic: "trout", members: ["bob"] });
    const { container } = render(<Harness view={view} />);
    const pressed = container.querySelector<HTMLElement>(part)!;
    // The browser's own focus change of the press, which the test environment leaves out.
    if (pressed.matches("button")) act(() => pressed.focus());
    if (selecting) document.getSelection()!.selectAllChildren(pressed);
    fireEvent.pointerDown(pressed, { button });
    fireEvent.pointerUp(pressed, { button });
    const focused = {
      "the input": screen.getByRole("textbox", { name: "Message or command" }),
      "the member": pressed,
      nothing: document.body,
    }[keys];
    expect(document.activeElement).toBe(focused);
    document.getSelection()!.removeAllRanges();
  });

  it("maximizes by a double-click on the title bar, but not on its buttons", async () => {
    const onMaximize = vi.fn();
    const { container } = render(<Harness onMaximize={onMaximize} />);
    await userEvent.dblClick(container.querySelector(".child-name")!);
    expect(onMaximize).toHaveBeenCalledTimes(1);
    await userEvent.dblClick(screen.getByRole("button", { name: "Minimize #fishing" }));
    expect(onMaximize).toHaveBeenCalledTimes(1);
  });

  it("leaves a joined channel by its Leave button", async () => {
    const onSubmit = vi.fn(async () => true);
    render(<Harness onSubmit={onSubmit} />);
    await userEvent.click(screen.getByRole("button", { name: "Leave" }));
    expect(onSubmit).toHaveBeenCalledWith("/part");
  });

  it("names an archived conversation so and disables its input line", () => {
    const { container } = render(<Harness view={make_view("view-5", "bob", { kind: "archive" })} />);
    expect(container.querySelector(".child-name")).toHaveTextContent(/^bob — archived conversation$/);
    expect(screen.getByRole("textbox", { name: "Message or command" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
  });

  it("does not move a maximized window and has no grip", () => {
    const onGeometry = vi.fn();
    const { container } = render(
      <Harness onGeometry={onGeometry} geometry={{ ...geometry, mode: "maximized" }} />,
    );
    const title = container.querySelector(".child-title")!;
    fireEvent.pointerDown(title, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(title, { clientX: 130, clientY: 90 });
    expect(onGeometry).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Resize #fishing" })).toBeNull();
    expect(screen.getByRole("tabpanel", { name: "#fishing window" })).toHaveClass("maximized");
  });
});
