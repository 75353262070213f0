import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Snapshot, View } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { make_line, make_snapshot, make_view } from "../test/fixtures";
import { build_menus } from "./menus";
import { MenuBar } from "./MenuBar";
import { shortcut_action, type ShortcutDeps } from "./shortcuts";
import { StatusBar } from "./StatusBar";
import { Toolbar } from "./Toolbar";

function deps(fields: Partial<ShortcutDeps> = {}): ShortcutDeps {
  const views = [make_view("status", "Status")];
  return {
    snapshot: make_snapshot(),
    ready: false,
    active: false,
    preferences: default_preferences(),
    set_preferences: vi.fn(),
    join_pending: false,
    views,
    active_view: views[0],
    can_tile: true,
    open_dialog: vi.fn(),
    disconnect: vi.fn(),
    reconnect: vi.fn(),
    clear_view: vi.fn(),
    submit_input: vi.fn(),
    prepare_report: vi.fn(),
    arrange_windows: vi.fn(),
    next_window: vi.fn(),
    close_conversation: vi.fn(),
    activate_view: vi.fn(),
    request_update_check: vi.fn(),
    dialog_open: false,
    ...fields,
  };
}

/** The label of the focused menu item, if a menu item has the focus. */
const focused = () =>
  document.activeElement?.closest(".menu-popup button")?.querySelector(".menu-label")?.textContent;

describe("MenuBar", () => {
  it("moves through enabled items with wrapping, Home and End, and between menus", async () => {
    render(<MenuBar menus={build_menus(deps())} onFocusInput={vi.fn()} />);
    fireEvent.keyDown(document, { key: "f", altKey: true });
    // Disconnect and Reconnect are disabled while offline without a nickname.
    await waitFor(() => expect(focused()).toBe("Connect…"));
    const popup = () => screen.getByRole("menu");
    fireEvent.keyDown(popup(), { key: "ArrowDown" });
    expect(focused()).toBe("Exit Quorvel");
    fireEvent.keyDown(popup(), { key: "ArrowDown" });
    expect(focused()).toBe("Connect…");
    fireEvent.keyDown(popup(), { key: "ArrowUp" });
    expect(focused()).toBe("Exit Quorvel");
    fireEvent.keyDown(popup(), { key: "Home" });
    expect(focused()).toBe("Connect…");
    fireEvent.keyDown(popup(), { key: "End" });
    expect(focused()).toBe("Exit Quorvel");

    fireEvent.keyDown(popup(), { key: "ArrowLeft" });
    expect(popup()).toHaveAccessibleName("Help");
    await waitFor(() => expect(focused()).toBe("Commands & shortcuts"));
    fireEvent.keyDown(popup(), { key: "ArrowRight" });
    expect(popup()).toHaveAccessibleName("File");

    fireEvent.keyDown(popup(), { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toHaveTextContent("File");
  });

  it("focuses the first enabled item of File when Connect… is disabled", async () => {
    render(<MenuBar menus={build_menus(deps({ active: true }))} onFocusInput={vi.fn()} />);
    fireEvent.keyDown(document, { key: "F", altKey: true });
    await waitFor(() => expect(focused()).toBe("Disconnect"));
  });

  it("ignores Alt+letter while a dialog is shown and with Ctrl held", () => {
    render(
      <>
        <MenuBar menus={build_menus(deps())} onFocusInput={vi.fn()} />
        <dialog open />
      </>,
    );
    fireEvent.keyDown(document, { key: "v", altKey: true });
    expect(screen.queryByRole("menu")).toBeNull();
    document.querySelector("dialog")!.removeAttribute("open");
    fireEvent.keyDown(document, { key: "v", altKey: true, ctrlKey: true });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("opens by click, switches on hover, closes outside and runs a chosen item", async () => {
    const all = deps();
    render(
      <>
        <MenuBar menus={build_menus(all)} onFocusInput={vi.fn()} />
        <p>outside</p>
      </>,
    );
    await userEvent.click(screen.getByRole("menuitem", { name: "View" }));
    expect(screen.getByRole("menuitem", { name: "View" })).toHaveClass("menu-open");
    expect(screen.getByRole("menuitemcheckbox", { name: /Timestamps/ })).toHaveAttribute(
      "aria-checked",
      "true",
    );
    await userEvent.hover(screen.getByRole("menuitem", { name: "Help" }));
    expect(screen.getByRole("menu")).toHaveAccessibleName("Help");
    await userEvent.click(screen.getByText("outside"));
    expect(screen.queryByRole("menu")).toBeNull();
    await userEvent.click(screen.getByRole("menuitem", { name: "Help" }));
    await userEvent.click(screen.getByRole("menuitem", { name: /About Quorvel/ }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(all.open_dialog).toHaveBeenCalledWith("about");
  });
});

describe("MenuBar focus after an action", () => {
  function setup(run: () => void = vi.fn()) {
    const onFocusInput = vi.fn();
    const menus = [{ name: "Tools", items: [{ label: "Clear this window", run }] }];
    render(
      <>
        <MenuBar menus={menus} onFocusInput={onFocusInput} />
        <input aria-label="line" />
        <button type="button">elsewhere</button>
      </>,
    );
    // jsdom lays nothing out: every element counts as shown.
    vi.spyOn(HTMLElement.prototype, "getClientRects").mockReturnValue([{}] as unknown as DOMRectList);
    return onFocusInput;
  }
  const choose_by = {
    pointer: async () => {
      await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
      await userEvent.click(screen.getByRole("menuitem", { name: /Clear this window/ }));
    },
    keys: async () => {
      fireEvent.keyDown(document, { key: "t", altKey: true });
      await waitFor(() => expect(focused()).toBe("Clear this window"));
      await userEvent.keyboard("{Enter}");
    },
  };

  afterEach(() => vi.restoreAllMocks());

  it.each(Object.keys(choose_by) as (keyof typeof choose_by)[])(
    "returns to where it was before the menu opened (%s)",
    async (way) => {
      const onFocusInput = setup();
      screen.getByRole("textbox", { name: "line" }).focus();
      await choose_by[way]();
      await waitFor(() => expect(screen.getByRole("textbox", { name: "line" })).toHaveFocus());
      expect(onFocusInput).not.toHaveBeenCalled();
    },
  );

  it("goes to the active window's input when it was nowhere, or its element can no longer take it", async () => {
    const onFocusInput = setup();
    await choose_by.pointer();
    await waitFor(() => expect(onFocusInput).toHaveBeenCalledTimes(1));
    const input = screen.getByRole<HTMLInputElement>("textbox", { name: "line" });
    input.focus();
    fireEvent.keyDown(document, { key: "t", altKey: true });
    input.disabled = true;
    await waitFor(() => expect(focused()).toBe("Clear this window"));
    await userEvent.keyboard("{Enter}");
    await waitFor(() => expect(onFocusInput).toHaveBeenCalledTimes(2));
  });

  it("leaves the focus where the action put it", async () => {
    const onFocusInput = setup(() => screen.getByRole("button", { name: "elsewhere" }).focus());
    screen.getByRole("textbox", { name: "line" }).focus();
    await choose_by.pointer();
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(screen.getByRole("button", { name: "elsewhere" })).toHaveFocus();
    expect(onFocusInput).not.toHaveBeenCalled();
  });
});

describe("menus table", () => {
  it("lists every view in the Window menu with a check on the active one", () => {
    const views = [make_view("status", "Status"), make_view("view-2", "#fishing", { joined: true })];
    const window = build_menus(deps({ views, active_view: views[1] })).find(
      (menu) => menu.name === "Window",
    )!;
    const listed = window.items.slice(-2);
    expect(listed.map((item) => [item.label, item.checked, item.separator])).toEqual([
      ["Status", false, true],
      ["#fishing", true, false],
    ]);
    expect(window.items.find((item) => item.label === "Next window")?.disabled).toBe(false);
    const single = build_menus(deps()).find((menu) => menu.name === "Window")!;
    expect(single.items.find((item) => item.label === "Next window")?.disabled).toBe(true);
  });

  it("offers a report only for a view with a reportable line", () => {
    const tools = (view: View) =>
      build_menus(deps({ active_view: view })).find((menu) => menu.name === "Tools")!;
    const report = (view: View) => tools(view).items.find((item) => item.label === "Prepare report…");
    expect(
      report(make_view("status", "Status", { lines: [make_line(1, { kind: "system" })] }))?.disabled,
    ).toBe(true);
    expect(report(make_view("view-2", "#x", { lines: [make_line(1, { kind: "notice" })] }))?.disabled).toBe(
      false,
    );
  });
});

describe("menus enabling rules", () => {
  const status = make_view("status", "Status");
  const joined = make_view("view-2", "#fishing", { joined: true });
  const left = make_view("view-3", "#old", { joined: false });
  it.each<[string, string, string, Partial<ShortcutDeps>, boolean]>([
    ["File", "Connect…", "while active", { active: true }, true],
    ["File", "Connect…", "while offline", { active: false }, false],
    ["File", "Reconnect", "without a nickname", { snapshot: make_snapshot({ nickname: "" }) }, true],
    ["File", "Reconnect", "with a nickname", { snapshot: make_snapshot({ nickname: "bob" }) }, false],
    ["Channels", "Join channel…", "while not ready", { ready: false }, true],
    ["Channels", "Join channel…", "while ready", { ready: true }, false],
    ["Channels", "Join channel…", "with a join pending", { ready: true, join_pending: true }, true],
    ["Channels", "Create Channel…", "with a join pending", { ready: true, join_pending: true }, true],
    ["Channels", "Leave current channel", "in a joined channel", { active_view: joined }, false],
    ["Channels", "Leave current channel", "in a channel left", { active_view: left }, true],
    ["Channels", "Leave current channel", "in Status", { active_view: status }, true],
    [
      "Tools",
      "Set Available / Back",
      "while away",
      { ready: true, snapshot: make_snapshot({ away: true }) },
      false,
    ],
    [
      "Tools",
      "Set Available / Back",
      "while not away",
      { ready: true, snapshot: make_snapshot({ away: false }) },
      true,
    ],
    [
      "Tools",
      "Set Available / Back",
      "before the away state is known",
      { ready: true, snapshot: make_snapshot({ away: null }) },
      true,
    ],
    [
      "Tools",
      "Set Available / Back",
      "while away and not ready",
      { ready: false, snapshot: make_snapshot({ away: true }) },
      true,
    ],
    ["Window", "Close active window", "in a channel", { active_view: joined }, false],
    ["Window", "Close active window", "in Status", { active_view: status }, true],
    ["Window", "Close active window", "without an active view", { active_view: undefined }, true],
  ])("%s, %s %s: disabled %s", (menu, label, _, fields, disabled) => {
    const items = build_menus(deps(fields)).find((entry) => entry.name === menu)!.items;
    expect(items.find((item) => item.label === label)?.disabled === true).toBe(disabled);
  });

  it("leaves the active channel through the session", () => {
    const fields = deps({ active_view: joined });
    build_menus(fields)
      .find((entry) => entry.name === "Channels")!
      .items.find((item) => item.label === "Leave current channel")!
      .run();
    expect(fields.submit_input).toHaveBeenCalledWith("/part", joined);
  });
});

describe("global shortcuts", () => {
  const key = (init: KeyboardEventInit) => new KeyboardEvent("keydown", init);
  const run = (init: KeyboardEventInit, fields: Partial<ShortcutDeps> = {}) => {
    const all = deps(fields);
    shortcut_action(key(init), all)?.();
    return all;
  };

  it.each([
    [{ key: "F1" }, "help"],
    [{ key: "F1", ctrlKey: true, altKey: true, shiftKey: true }, "help"],
    [{ key: "j", ctrlKey: true }, "join"],
    [{ key: "J", ctrlKey: true, shiftKey: true }, "create"],
    [{ key: "N", ctrlKey: true, shiftKey: true }, "query"],
    [{ key: "l", ctrlKey: true }, "channels"],
    [{ key: ",", ctrlKey: true }, "preferences"],
  ])("%o opens %s", (init, dialog) => {
    expect(run(init).open_dialog).toHaveBeenCalledWith(dialog);
  });

  it("arranges, cycles and closes windows", () => {
    const views = [make_view("status", "Status"), make_view("view-2", "bob")];
    const all = deps({ views, active_view: views[1] });
    for (const init of [
      { key: "T", ctrlKey: true, shiftKey: true },
      { key: "C", ctrlKey: true, shiftKey: true },
      { key: "Tab", ctrlKey: true },
      { key: "q", ctrlKey: true },
      { key: "F4", ctrlKey: true },
    ]) {
      shortcut_action(key(init), all)?.();
    }
    expect(vi.mocked(all.arrange_windows).mock.calls).toEqual([["tile"], ["cascade"]]);
    expect(vi.mocked(all.next_window).mock.calls).toEqual([[false], [true]]);
    expect(all.close_conversation).toHaveBeenCalledWith(views[1]);
  });

  it.each([
    [{ key: "j", ctrlKey: true }, { dialog_open: true }],
    [{ key: "F1" }, { dialog_open: true }],
    [{ key: "t", ctrlKey: true }, {}],
    [{ key: "c", ctrlKey: true }, {}],
    [{ key: "j", ctrlKey: true, altKey: true }, {}],
    [{ key: "j" }, {}],
  ])("%o with %o is not handled", (init, fields) => {
    expect(shortcut_action(key(init), deps(fields))).toBeUndefined();
  });
});

describe("toolbar and status bar", () => {
  it.each([
    ["classic", ["Connect", "Disconnect", "Browse", "Preferences", "Tile", "Cascade", "Help"]],
    [
      "midnight",
      ["Connect", "Disconnect", "Browse channels", "Preferences", "Tile windows", "Cascade windows", "Help"],
    ],
  ] as const)("captions under %s", (theme, captions) => {
    render(<Toolbar deps={deps()} theme={theme} />);
    const toolbar = screen.getByRole("toolbar", { name: "Application toolbar" });
    expect(
      within(toolbar)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(captions);
  });

  // jsdom lays nothing out: a caption counts as shown while its element reports a box.
  const laid_out = (shown: boolean) =>
    vi
      .spyOn(HTMLElement.prototype, "getClientRects")
      .mockReturnValue((shown ? [new DOMRect(0, 0, 60, 16)] : []) as unknown as DOMRectList);

  it.each([
    [
      "classic, captions shown",
      "classic",
      true,
      [null, null, "Browse channels", null, "Tile windows", "Cascade windows", null],
    ],
    ["midnight, captions shown", "midnight", true, [null, null, null, null, null, null, null]],
    [
      "captions hidden",
      "midnight",
      false,
      ["Connect…", "Disconnect", "Browse channels", "Preferences", "Tile windows", "Cascade windows", "Help"],
    ],
  ] as const)(
    "tool buttons under the pointer, %s: a tooltip only where the caption does not show the label",
    async (_, theme, shown, titles) => {
      const boxes = laid_out(shown);
      render(<Toolbar deps={deps({ active: false })} theme={theme} />);
      const buttons = within(screen.getByRole("toolbar", { name: "Application toolbar" })).getAllByRole(
        "button",
      );
      for (const button of buttons) await userEvent.hover(button, { pointerEventsCheck: 0 });
      expect(buttons.map((button) => button.getAttribute("title"))).toEqual(titles);
      boxes.mockRestore();
    },
  );

  it("menu items under the pointer show no tooltip that repeats their label", async () => {
    const boxes = laid_out(true);
    render(<MenuBar menus={build_menus(deps({ ready: true, active: true }))} onFocusInput={vi.fn()} />);
    for (const menu of ["File", "Tools", "Window"]) {
      await userEvent.click(screen.getByRole("menuitem", { name: menu }));
      const items = [...screen.getByRole("menu", { name: menu }).querySelectorAll("button")];
      for (const item of items) await userEvent.hover(item, { pointerEventsCheck: 0 });
      expect(items.filter((item) => item.hasAttribute("title")).map((item) => item.textContent)).toEqual([]);
      await userEvent.keyboard("{Escape}");
    }
    boxes.mockRestore();
  });

  const status = (snapshot: Snapshot | undefined, view?: View) => {
    const onSafety = vi.fn();
    render(<StatusBar snapshot={snapshot} active_view={view} onSafety={onSafety} />);
    return onSafety;
  };

  it("offers the safety notice while anything is filtered", async () => {
    const onSafety = status(make_snapshot({ ignored_messages: 3, flood_messages: 2 }));
    const notice = screen.getByRole("button", { name: "Local safety filters" });
    expect(notice).toHaveTextContent("Safety · 5 hidden");
    expect(notice).toHaveAttribute("title", "Review filters: 3 ignored and 2 burst messages hidden");
    await userEvent.click(notice);
    expect(onSafety).toHaveBeenCalled();
  });

  it("shows no safety notice with nothing filtered, and the starting state", () => {
    status(undefined);
    expect(screen.queryByRole("button", { name: "Local safety filters" })).toBeNull();
    expect(screen.getByTestId("connection-state")).toHaveTextContent("starting");
    expect(screen.getByText("Workspace")).toBeInTheDocument();
  });

  it.each([
    [true, 12, "#fishing · 12 members"],
    [true, 1, "#fishing · 1 member"],
    [false, 12, "#fishing · not joined"],
  ])("names the channel's members while joined (%s, %i)", (joined, count, text) => {
    const members = Array.from({ length: count }, (_, index) => `user${index}`);
    status(
      make_snapshot({ status: "ready", away: false, nickname: "me" }),
      make_view("view-2", "#fishing", { joined, members }),
    );
    expect(document.querySelector(".target-segment")?.textContent).toBe(text);
    expect(document.querySelector(".nick-segment")?.textContent).toBe("me — Available");
  });
});
