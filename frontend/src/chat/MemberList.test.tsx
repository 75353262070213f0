import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemberList } from "./MemberList";

// A list 315px high of 31px rows, with 8px of padding above the first row, as a look lays it out.
const ROW = 31;
const HEIGHT = 315;
const INSET = 8;

const roster = (count: number, from = 0) =>
  Array.from({ length: count }, (_, index) => `${(from + index) % 50 === 0 ? "@" : ""}user${from + index}`);

let resized: ResizeObserverCallback[] = [];

beforeEach(() => {
  resized = [];
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(callback: ResizeObserverCallback) {
        resized.push(callback);
      }
      observe() {}
      unobserve() {}
      disconnect() {}
    },
  );
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return this.tagName === "UL" ? HEIGHT : 0;
  });
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    return new DOMRect(0, 0, 180, this.tagName === "LI" ? ROW : 0);
  });
  const style = window.getComputedStyle;
  vi.spyOn(window, "getComputedStyle").mockImplementation((element) => {
    const computed = style(element);
    if (element.tagName === "UL") computed.paddingTop = `${INSET}px`;
    return computed;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function List({
  members,
  away = { user2: true },
  menu_open = false,
}: {
  members: string[];
  away?: Record<string, boolean>;
  menu_open?: boolean;
}) {
  return (
    <MemberList
      members={members}
      joined
      nickname="user3"
      prefixes="@"
      mapping="ascii"
      awayNicks={away}
      onQuery={vi.fn()}
      onContext={vi.fn()}
      list_ref={vi.fn()}
      menu_open={menu_open}
    />
  );
}

function show(members: string[]) {
  const view = render(<List members={members} />);
  act(() => resized.forEach((callback) => callback([], {} as ResizeObserver)));
  return view;
}

const list = () => screen.getByRole("list");
const rows = () => within(list()).getAllByRole("listitem");
const positions = () => rows().map((row) => Number(row.getAttribute("aria-posinset")));
const scroll_to = (top: number) => {
  list().scrollTop = top;
  fireEvent.scroll(list());
};
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, index) => from + index);

describe("a long member list", () => {
  it("draws the rows in view and a few beyond, and counts the whole roster", () => {
    show(roster(4000));
    expect(screen.getByText("Members (4000)")).toBeInTheDocument();
    // Nine rows and most of a tenth fit below the padding; four more are drawn below them.
    expect(positions()).toEqual(range(1, 14));
    expect(rows().every((row) => row.getAttribute("aria-setsize") === "4000")).toBe(true);
    expect(list().style.getPropertyValue("--rows-after")).toBe(`${(4000 - 14) * ROW}px`);
    const [first, , , fourth] = rows();
    expect(first!.querySelector(".rank")?.textContent).toBe("@");
    expect(fourth!.textContent).toContain("you");
  });

  it("moves the drawn rows with the scroll offset, the rows above them kept as a gap", () => {
    show(roster(4000));
    scroll_to(INSET + 1000 * ROW + 5);
    expect(positions()).toEqual(range(997, 1015));
    expect(rows()[0]).toHaveStyle({ marginTop: `${996 * ROW}px` });
    expect(list().style.getPropertyValue("--rows-after")).toBe(`${(4000 - 1015) * ROW}px`);

    scroll_to(INSET * 2 + 4000 * ROW - HEIGHT);
    expect(positions()).toEqual(range(3986, 4000));
    expect(list().style.getPropertyValue("--rows-after")).toBe("0px");
  });

  it("draws a scroll's rows before its event ends", () => {
    show(roster(4000));
    // Outside act(): the page's own event loop, where an update left to a later task has not run.
    const act_environment: unknown = Reflect.get(globalThis, "IS_REACT_ACT_ENVIRONMENT");
    Reflect.set(globalThis, "IS_REACT_ACT_ENVIRONMENT", false);
    try {
      list().scrollTop = INSET + 1000 * ROW + 5;
      list().dispatchEvent(new Event("scroll"));
      expect(positions()).toEqual(range(997, 1015));
    } finally {
      Reflect.set(globalThis, "IS_REACT_ACT_ENVIRONMENT", act_environment);
    }
  });

  it("keeps the focused row, and the selected one, while the list has the focus", async () => {
    const { rerender } = show(roster(4000));
    const select = within(rows()[1]!).getByRole("button");
    await userEvent.click(select);
    const focus = within(rows()[2]!).getByRole("button");
    act(() => focus.focus());
    scroll_to(INSET + 2000 * ROW);
    expect(positions().slice(0, 3)).toEqual([2, 3, 1997]);
    expect(rows()[2]).toHaveStyle({ marginTop: `${1993 * ROW}px` });
    expect(focus).toHaveFocus();
    expect(select).toHaveClass("selected-member");

    // A split above the focused member moves it far down the roster; its row goes with it.
    const split = [...roster(2), ...roster(1500, 10_000), ...roster(3998, 2)];
    rerender(<List members={split} />);
    expect(focus).toHaveFocus();
    expect(focus.closest("li")).toHaveAttribute("aria-posinset", "1503");

    // A menu opened from the row takes the focus and gives it back: the row stays meanwhile.
    const menu = document.body.appendChild(document.createElement("div"));
    menu.setAttribute("role", "menu");
    const item = menu.appendChild(document.createElement("button"));
    act(() => item.focus());
    scroll_to(INSET + 2100 * ROW);
    expect(positions()).toContain(1503);
    act(() => focus.focus());

    const elsewhere = document.body.appendChild(document.createElement("button"));
    act(() => elsewhere.focus());
    expect(positions()).toEqual(range(2097, 2115));
    elsewhere.remove();
    menu.remove();
  });

  it("Tab and Shift+Tab go through the members in list order, whatever rows the scroll drew", async () => {
    show(roster(4000));
    await userEvent.click(within(rows()[2]!).getByRole("button"));
    scroll_to(INSET * 2 + 4000 * ROW - HEIGHT);
    const focused_position = () => document.activeElement?.closest("li")?.getAttribute("aria-posinset");
    await userEvent.tab();
    expect(focused_position()).toBe("4");
    await userEvent.tab({ shift: true });
    await userEvent.tab({ shift: true });
    expect(focused_position()).toBe("2");
    await userEvent.tab({ shift: true });
    expect(focused_position()).toBe("1");

    // Only the first and the last row let the focus out of the list.
    const before = document.body.insertBefore(document.createElement("button"), document.body.firstChild);
    await userEvent.tab({ shift: true });
    expect(before).toHaveFocus();
    scroll_to(INSET * 2 + 4000 * ROW - HEIGHT);
    act(() => within(rows().at(-1)!).getByRole("button").focus());
    const after = document.body.appendChild(document.createElement("button"));
    await userEvent.tab();
    expect(after).toHaveFocus();
    before.remove();
    after.remove();
  });

  it("drops the hover and the tooltip while the rows move under a still pointer, until it moves", () => {
    // What the browser hits at a point of the list, whose top edge is at 0: a row's nickname.
    vi.spyOn(document, "elementFromPoint").mockImplementation((_x, y) => {
      const position = Math.floor((y + list().scrollTop - INSET) / ROW) + 1;
      return list().querySelector(`li[aria-posinset="${position}"] .member-name`);
    });
    const members = roster(4000);
    const { rerender } = show(members);
    scroll_to(INSET + 1000 * ROW);
    const point = { clientX: 40, clientY: 3 * ROW + 10 };
    const under = () => document.elementFromPoint(point.clientX, point.clientY)!.closest("button")!;
    fireEvent.pointerMove(under(), point);
    expect(under()).toHaveAttribute("title", "user1003");

    // Members below the view and the away state of others change nothing under the pointer.
    rerender(<List members={members.slice(0, 3000)} away={{ user2: true, user1002: true }} />);
    expect(list()).not.toHaveClass("hover-stale");
    expect(under()).toHaveAttribute("title", "user1003");

    // Forty members above the view leave: the row under the pointer shows another member. The list
    // scrolls a pixel and back, after which the web view looks again at what the pointer is on.
    const top = list().scrollTop;
    const scrolled: number[] = [];
    const scroll_top = Object.getOwnPropertyDescriptor(Element.prototype, "scrollTop")!;
    vi.spyOn(Element.prototype, "scrollTop", "set").mockImplementation(function (this: Element, value) {
      scrolled.push(value);
      scroll_top.set!.call(this, value);
    });
    rerender(<List members={[...members.slice(0, 500), ...members.slice(540, 3000)]} />);
    expect(under()).toHaveTextContent("user1043");
    expect(list()).toHaveClass("hover-stale");
    expect(rows().every((row) => !within(row).getByRole("button").hasAttribute("title"))).toBe(true);
    expect(scrolled).toEqual([top - 1, top]);

    // The web view's own move after that scroll comes to the same point: only a real move ends it.
    fireEvent.pointerMove(under(), point);
    expect(list()).toHaveClass("hover-stale");
    point.clientX += 1;
    fireEvent.pointerMove(under(), point);
    expect(list()).not.toHaveClass("hover-stale");
    expect(under()).toHaveAttribute("title", "user1043");

    // The member under the pointer going away changes its row too; leaving the list ends it.
    rerender(
      <List members={[...members.slice(0, 500), ...members.slice(540, 3000)]} away={{ user1043: true }} />,
    );
    expect(list()).toHaveClass("hover-stale");
    fireEvent.pointerLeave(list());
    expect(list()).not.toHaveClass("hover-stale");
    expect(under()).toHaveAttribute("title", "user1043 — Away");
    rerender(<List members={members} />);
    expect(list()).not.toHaveClass("hover-stale");
  });

  it("takes the rows' tooltips down while a context menu of the window is up, and back after", () => {
    const members = roster(40);
    const { rerender } = show(members);
    const titles = () => rows().map((row) => within(row).getByRole("button").getAttribute("title"));
    const shown = titles();
    expect(shown.slice(0, 3)).toEqual(["user0 — channel rank @", "user1", "user2 — Away"]);
    rerender(<List members={members} menu_open />);
    expect(titles().every((title) => title === null)).toBe(true);
    rerender(<List members={members} />);
    expect(titles()).toEqual(shown);
  });

  it("draws the first rows until a row is measured, and a short roster whole", () => {
    vi.unstubAllGlobals();
    vi.stubGlobal("ResizeObserver", undefined);
    const { unmount } = render(<List members={roster(4000)} />);
    expect(positions()).toEqual(range(1, 64));
    unmount();
    show(roster(3));
    expect(positions()).toEqual([1, 2, 3]);
    expect(list().style.getPropertyValue("--rows-after")).toBe("0px");
  });
});
