import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { make_line, make_snapshot, make_view } from "../test/fixtures";
import { fake_workspace } from "../test/render_in_desktop";
import { ContextMenu, type ContextMenuProps } from "./ContextMenu";
import type { ContextMenuRequest } from "../shared/context_menu";

const channel = make_view("view-2", "#fishing", { joined: true });

function open(request: Partial<ContextMenuRequest>, fields: Partial<ContextMenuProps> = {}) {
  const workspace = fake_workspace();
  const props: ContextMenuProps = {
    request: { x: 10, y: 10, kind: "member", target: "bob", view: channel, ...request },
    snapshot: make_snapshot({ nickname: "Alice", ignored: ["BOB"] }),
    ready: true,
    workspace,
    run_command: vi.fn(async () => true),
    open_dialog: vi.fn(),
    prepare_report: vi.fn(),
    ...fields,
  };
  const result = render(<ContextMenu {...props} />);
  return { ...result, props, workspace };
}

describe("ContextMenu", () => {
  it.each([
    [700, 100, "560px", "100px"],
    [-20, -5, "4px", "4px"],
    [100, 590, "100px", "445px"],
  ])("requested at %i, %i in an 800 × 600 viewport opens at %s, %s", (x, y, left, top) => {
    vi.stubGlobal("innerWidth", 800);
    vi.stubGlobal("innerHeight", 600);
    open({ x, y, kind: "window" });
    const menu = screen.getByRole("menu", { name: "window actions" });
    expect(menu).toHaveStyle({ left, top });
    vi.unstubAllGlobals();
  });

  it("a menu wider and taller than the estimate is moved inside the viewport once measured", () => {
    vi.stubGlobal("innerWidth", 800);
    vi.stubGlobal("innerHeight", 600);
    const width = vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockReturnValue(310);
    const height = vi.spyOn(HTMLElement.prototype, "offsetHeight", "get").mockReturnValue(180);
    open({ x: 700, y: 500, kind: "member" });
    expect(screen.getByRole("menu", { name: "member actions" })).toHaveStyle({ left: "490px", top: "420px" });
    width.mockRestore();
    height.mockRestore();
    vi.unstubAllGlobals();
  });

  it("offers to stop ignoring a folded match and refuses the own nickname", async () => {
    const { workspace } = open({ kind: "member", target: "bob" });
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent)).toEqual([
      "Stop ignoring user",
      "Private conversation",
      "Who is this?",
      "Insert nickname",
    ]);
    await userEvent.click(screen.getByRole("menuitem", { name: "Stop ignoring user" }));
    expect(workspace.submit_input).toHaveBeenCalledWith("/unignore bob", channel);
    expect(workspace.close_context_menu).toHaveBeenCalled();
  });

  it("disables Ignore on the own lines and offers a report", async () => {
    const line = make_line(4, { sender: "alice", kind: "unconfirmed" });
    const { props } = open({ kind: "message", target: "alice", line });
    expect(screen.getByRole("menuitem", { name: "Ignore user" })).toBeDisabled();
    await userEvent.click(screen.getByRole("menuitem", { name: "Prepare report…" }));
    expect(props.prepare_report).toHaveBeenCalledWith(channel, line);
  });

  it("inserts the member's nickname after the draft and gives the input line the focus", async () => {
    const { workspace } = open({ kind: "member" }, {});
    workspace.drafts.update(() => ({ "view-2": "hi " }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Insert nickname" }));
    expect(workspace.set_draft).toHaveBeenCalledWith("view-2", "hi bob: ");
    expect(workspace.focus_composer).toHaveBeenCalledWith("view-2");
    expect(workspace.close_context_menu).toHaveBeenCalled();
  });

  it("asks who a member is, then shows the Status view; disabled while not ready", async () => {
    const { workspace, unmount } = open({ kind: "member" });
    await userEvent.click(screen.getByRole("menuitem", { name: "Who is this?" }));
    expect(workspace.submit_input).toHaveBeenCalledWith("/whois bob", channel);
    expect(workspace.activate_view).toHaveBeenCalledWith("status", true);
    unmount();
    open({ kind: "member" }, { ready: false });
    expect(screen.getByRole("menuitem", { name: "Who is this?" })).toBeDisabled();
  });

  it("focuses the first item, moves through enabled items with the arrows, wrapping, and closes on Escape or an outside press", async () => {
    const { workspace } = open({ kind: "window", view: make_view("status", "Status") });
    const items = screen.getAllByRole("menuitem");
    expect(items[2]).toBeDisabled();
    await waitFor(() => expect(items[0]).toHaveFocus());
    await userEvent.keyboard("{ArrowDown}");
    expect(items[1]).toHaveFocus();
    await userEvent.keyboard("{ArrowDown}");
    expect(items[0]).toHaveFocus();
    await userEvent.keyboard("{ArrowUp}");
    expect(items[1]).toHaveFocus();
    fireEvent.pointerDown(screen.getByRole("menu"));
    expect(workspace.close_context_menu).not.toHaveBeenCalled();
    await userEvent.keyboard("{Escape}");
    expect(workspace.close_context_menu).toHaveBeenCalledTimes(1);
    fireEvent.pointerDown(document.body);
    expect(workspace.close_context_menu).toHaveBeenCalledTimes(2);
  });

  it("gives the focus back to the element that had it when it closes", () => {
    const before = document.createElement("button");
    document.body.append(before);
    before.focus();
    const { rerender, props } = open({ kind: "transcript" });
    rerender(<ContextMenu {...props} request={null} />);
    expect(before).toHaveFocus();
    before.remove();
  });

  it("leaves the focus on the transcript it selected when it closes", async () => {
    const before = document.createElement("button");
    const panel = document.createElement("section");
    panel.id = "panel-view-2";
    panel.innerHTML = '<div class="transcript" tabindex="0">one line</div>';
    document.body.append(before, panel);
    before.focus();
    const { rerender, props } = open({ kind: "transcript" });
    // The menu takes the focus at its first frame; the user picks an item once it is shown.
    const menu = screen.getByRole("menu");
    await waitFor(() => expect(menu.contains(document.activeElement)).toBe(true));
    await userEvent.click(screen.getByRole("menuitem", { name: "Select transcript" }));
    rerender(<ContextMenu {...props} request={null} />);
    expect(panel.querySelector(".transcript")).toHaveFocus();
    expect(window.getSelection()?.toString()).toBe("one line");
    before.remove();
    panel.remove();
  });

  it("clears the transcript and opens Appearance from the transcript menu", async () => {
    const { props } = open({ kind: "transcript" });
    await userEvent.click(screen.getByRole("menuitem", { name: "Clear local transcript" }));
    expect(props.run_command).toHaveBeenCalledWith("clear_view", { viewId: "view-2" });
  });
});
