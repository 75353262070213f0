import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Arrangement, Snapshot, View } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_line, make_snapshot, make_view, UNPACED } from "../test/fixtures";
import { Desktop } from "./Desktop";

const status = make_view("status", "Status");
const lobby = make_view("view-2", "#lobby", { joined: true, members: ["@alice", "erin"] });
const erin = make_view("view-3", "erin");
const overworld = make_view("view-4", "#overworld", { joined: true, members: ["alice"] });

/** Desktop with the windows arranged as given; `execute` answers when the test lets it. */
async function start(arrangement: Arrangement = "floating") {
  const answers: (() => void)[] = [];
  const fake = install_fake_shell({
    get_preferences: () => ({ ...default_preferences(), arrangement }),
    execute: (args) =>
      args?.input === "/list" ? null : new Promise<null>((resolve) => answers.push(() => resolve(null))),
  });
  await act(async () => render(<Desktop pace={UNPACED} />));
  let revision = 0;
  const push = (views: View[], fields: Partial<Snapshot> = {}) =>
    act(() =>
      fake.channels()[0]?.push(
        make_snapshot({
          revision: (revision += 1),
          epoch: 1,
          status: "ready",
          nickname: "alice",
          directory: [{ name: "#overworld", members: 2, topic: "" }],
          directory_complete: true,
          directory_generation: 1,
          views: Object.fromEntries(
            views.map((view) => [view.kind === "status" ? "status" : view.name, view]),
          ),
          ...fields,
        }),
      ),
    );
  const answer = () => act(async () => answers.splice(0).forEach((resolve) => resolve()));
  const executed = () =>
    fake.calls.filter((c) => c.command === "execute" && c.args?.input !== "/list").map((c) => c.args);
  push([status, lobby]);
  await userEvent.click(input_of("view-2"));
  return { push, answer, executed };
}

const input_of = (id: string) => document.getElementById(`input-${id}`) as HTMLInputElement;

afterEach(remove_fake_shell);

describe("the focus follows the window that an action opens or activates", () => {
  it.each([
    ["the snapshot before the answer", true],
    ["the answer before the snapshot", false],
  ])("Private conversation takes the new window's input, with %s", async (_, snapshot_first) => {
    const { push, answer, executed } = await start();
    await userEvent.keyboard("{Control>}n{/Control}");
    const field = screen.getByLabelText("Who would you like to talk to?");
    expect(field).toHaveFocus();
    await userEvent.keyboard("erin{Enter}");
    expect(executed()).toEqual([{ input: "/query erin", target: "#lobby" }]);
    if (snapshot_first) {
      push([status, lobby, erin]);
      await answer();
    } else {
      await answer();
      expect(input_of("view-2")).toHaveFocus();
      push([status, lobby, erin]);
    }
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(input_of("view-3")).toHaveFocus();
  });

  it("a channel joined from the browser opened by the toolbar takes the focus from the toolbar", async () => {
    const { push, answer } = await start("maximized");
    const browse = screen.getByRole("button", { name: "Browse channels" });
    await userEvent.click(browse);
    const dialog = screen.getByRole("dialog", { name: "Browse channels" });
    push([status, lobby], { directory_generation: 2 });
    await userEvent.dblClick(within(dialog).getByRole("cell", { name: /^#overworld/ }));
    await answer();
    push([status, lobby, overworld], { directory_generation: 2 });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(input_of("view-4")).toHaveFocus();
    expect(browse).not.toHaveFocus();
  });

  it("a double-clicked member's conversation takes the focus from the member row", async () => {
    const { push, answer } = await start("maximized");
    const panel = screen.getByRole("tabpanel", { name: "#lobby window" });
    await userEvent.dblClick(within(panel).getByTitle("erin"));
    await answer();
    push([status, lobby, erin]);
    expect(input_of("view-3")).toHaveFocus();
  });

  it("Ctrl+Tab moves the focus into the next window, shown alone when maximized", async () => {
    const { push } = await start("maximized");
    push([status, lobby, overworld]);
    await userEvent.keyboard("{Control>}{Tab}{/Control}");
    expect(screen.getByRole("tabpanel", { name: "#overworld window" })).toHaveClass("active-window");
    expect(input_of("view-4")).toHaveFocus();
  });

  it("a private message that opens a conversation leaves the focus where the user types", async () => {
    const { push } = await start();
    await userEvent.keyboard("half");
    push([status, lobby, { ...erin, lines: [make_line(1, { sender: "erin", text: "psst" })] }]);
    expect(input_of("view-2")).toHaveFocus();
    expect(input_of("view-2")).toHaveValue("half");
    expect(screen.getByRole("tabpanel", { name: "#lobby window" })).toHaveClass("active-window");
  });
});
