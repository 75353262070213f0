import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { JoinCreateDialog, type JoinCreateDialogProps } from "./JoinCreateDialog";

function dialog(fields: Partial<JoinCreateDialogProps>) {
  const props: JoinCreateDialogProps = {
    create: false,
    gameId: "",
    onGameChange: vi.fn(),
    value: "",
    onChange: vi.fn(),
    topic: "",
    onTopic: vi.fn(),
    topicLimit: 390,
    ready: true,
    joining: null,
    checking: false,
    error: "",
    onSubmit: vi.fn(),
    onClose: vi.fn(),
    ...fields,
  };
  render(<JoinCreateDialog {...props} />);
  return props;
}

describe("JoinCreateDialog", () => {
  it("submits with Enter only while ready and idle", async () => {
    const idle = dialog({ value: "fishing" });
    await userEvent.type(screen.getByLabelText("Channel name"), "{Enter}");
    expect(idle.onSubmit).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ ready: false }, "Connect before joining a channel."],
    [{ checking: true }, "Checking channel availability with the server..."],
    [{ joining: "#fishing" }, "Joining #fishing — waiting for server confirmation…"],
  ])("holds the submission back (%o)", async (state, note) => {
    const props = dialog({ value: "fishing", ...state });
    expect(screen.getByText(note)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Join" })).toBeDisabled();
    screen.getByLabelText("Channel name").closest("form")!.requestSubmit();
    expect(props.onSubmit).not.toHaveBeenCalled();
  });

  it("previews the server name of a Create request and keeps a pending join on Close", async () => {
    const props = dialog({ create: true, gameId: "wow", value: "Ganking now", joining: "#x" });
    expect(screen.getByText("Channel: #wow-Ganking-now")).toBeInTheDocument();
    expect(screen.getByLabelText("Game")).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(props.onClose).toHaveBeenCalled();
  });

  it("shows an invalid name and the error", () => {
    dialog({ create: true, gameId: "wow", value: "diablo-loot", error: "Name taken" });
    expect(screen.getByText("Channel: Enter a valid name")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("Name taken");
    expect(screen.getByLabelText("Channel name")).toHaveAttribute("aria-invalid", "true");
  });
});
