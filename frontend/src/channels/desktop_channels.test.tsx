import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Snapshot, View } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { Desktop } from "../desktop/Desktop";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_snapshot, make_view, UNPACED } from "../test/fixtures";

const directory = [
  { name: "#lobby", members: 3, topic: "" },
  { name: "#overworld", members: 2, topic: "Blocks" },
];

function channel(id: string, name: string): View {
  return make_view(id, name, { joined: true, members: ["@me", "ann"] });
}

function ready(revision: number, views: View[] = [], fields: Partial<Snapshot> = {}): Snapshot {
  const keyed = Object.fromEntries(views.map((view) => [view.name, view]));
  return make_snapshot({
    revision,
    epoch: 1,
    status: "ready",
    nickname: "me",
    directory,
    directory_complete: true,
    directory_generation: 1,
    views: { status: make_view("status", "Status"), ...keyed },
    ...fields,
  });
}

async function start() {
  const fake = install_fake_shell({
    get_preferences: () => ({ ...default_preferences(), last_nickname: "me" }),
    "app:version": () => "1.2.0",
  });
  await act(async () => render(<Desktop pace={UNPACED} />));
  const push = (snapshot: Snapshot) => act(() => fake.channels()[0]?.push(snapshot));
  const executed = () =>
    fake.calls.filter((call) => call.command === "execute").map((call) => call.args?.input);
  return { push, executed };
}

const selected_tab = () =>
  screen.getAllByRole("tab").find((tab) => tab.getAttribute("aria-selected") === "true");

afterEach(remove_fake_shell);

describe("channels in the desktop", () => {
  it("lands in #lobby after connecting, then joins a game channel from the navigator", async () => {
    const { push, executed } = await start();
    push(make_snapshot());
    await userEvent.click(screen.getByRole("button", { name: "Connect" }));
    push(make_snapshot({ revision: 1, epoch: 1, status: "connecting", nickname: "me" }));
    push(ready(2, [], { listing: true }));
    push(ready(3));
    expect(executed().filter((input) => input === "/list")).toHaveLength(1);
    expect(screen.queryByRole("dialog", { name: "Connect to Quorvel" })).toBeNull();

    push(ready(4, [channel("view-1", "#lobby")]));
    expect(selected_tab()).toHaveTextContent("#lobby");

    const navigator = within(screen.getByRole("complementary", { name: "Channel navigator" }));
    await userEvent.click(navigator.getByRole("button", { name: /Minecraft/ }));
    await userEvent.click(navigator.getByTitle("#overworld — official channel"));
    expect(executed()).toContain("/join #overworld");
    expect(selected_tab()).toHaveTextContent("#lobby");

    push(ready(5, [channel("view-1", "#lobby"), channel("view-2", "#overworld")]));
    expect(selected_tab()).toHaveTextContent("#overworld");
    expect(document.querySelector(".target-segment")?.textContent).toBe("#overworld · 2 members");

    await userEvent.click(navigator.getByRole("button", { name: "Create Channel in Minecraft" }));
    const create = screen.getByRole("dialog", { name: "Create Channel" });
    expect(within(create).getByLabelText("Game")).toHaveValue("minecraft");
    expect(within(create).getByLabelText("Channel name")).toHaveValue("");
  });

  it("refuses a typed /join without its # and opens the Join dialog by shortcut", async () => {
    const { push, executed } = await start();
    push(ready(1, [channel("view-1", "#lobby")]));
    expect(screen.queryByRole("dialog", { name: "Connect to Quorvel" })).toBeNull();
    const input = document.getElementById("input-view-1") as HTMLInputElement;
    await userEvent.type(input, "/join fishing{Enter}");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Channel commands use a # prefix, for example /join #fishing.",
    );
    expect(executed()).not.toContain("/join fishing");
    fireEvent.keyDown(document, { key: "j", ctrlKey: true });
    const dialog = await screen.findByRole("dialog", { name: "Join a channel" });
    const name = within(dialog).getByLabelText("Channel name");
    expect(name).toHaveValue("#lobby");
    await userEvent.clear(name);
    await userEvent.type(name, "fishing{Enter}");
    expect(executed()).toContain("/join #fishing");
    expect(
      within(dialog).getByText("Joining #fishing — waiting for server confirmation…"),
    ).toBeInTheDocument();
    push(ready(2, [channel("view-1", "#lobby"), channel("view-3", "#fishing")]));
    expect(screen.queryByRole("dialog", { name: "Join a channel" })).toBeNull();
    expect(selected_tab()).toHaveTextContent("#fishing");
  });
});
