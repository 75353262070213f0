import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Snapshot } from "../bridge/types";
import { install_fake_shell, remove_fake_shell, type Handler } from "../test/fake_shell";
import { make_snapshot, UNPACED } from "../test/fixtures";
import { default_preferences } from "../shared/default_preferences";
import { Desktop } from "./Desktop";
import { PAGE_FAILED, PageErrorBoundary } from "./PageErrorBoundary";
import { reconnect_session } from "./reconnect";

async function start(handlers: Record<string, Handler> = {}) {
  const fake = install_fake_shell({
    get_preferences: () => ({ ...default_preferences(), last_nickname: "bob", theme: "midnight" }),
    "app:version": () => "1.2.0",
    ...handlers,
  });
  const view = await act(async () => render(<Desktop pace={UNPACED} />));
  const push = (snapshot: Snapshot) => act(() => fake.channels()[0]?.push(snapshot));
  const sent = (command: string) => fake.calls.filter((c) => c.command === command).map((c) => c.args);
  return { fake, view, push, sent };
}

afterEach(remove_fake_shell);

describe("Desktop", () => {
  it("shows Connect from the first frame and enables it once the snapshot and preferences arrived", async () => {
    const { push, sent, view } = await start();
    const dialog = screen.getByRole("dialog", { name: "Connect to Quorvel" });
    const button = within(dialog).getByRole("button", { name: "Connect" });
    expect(button).toBeDisabled();
    expect(within(dialog).getByText("Loading configuration…")).toBeInTheDocument();
    expect(screen.getByLabelText("Choose a nickname")).toHaveValue("bob");
    expect(button).toBeDisabled();
    expect(view.container.querySelector("main")).toHaveClass("desktop", "theme-midnight");

    push(make_snapshot());
    expect(button).toBeEnabled();
    await userEvent.click(button);
    expect(sent("connect")).toEqual([{ nickname: "bob" }]);

    push(make_snapshot({ revision: 1, status: "connecting", nickname: "bob" }));
    expect(within(dialog).getByRole("button", { name: "Connecting…" })).toBeDisabled();
  });

  it("retries a refused nickname with /nick in Status, and closes Connect once ready", async () => {
    const { push, sent } = await start();
    push(
      make_snapshot({
        revision: 1,
        status: "registering",
        nickname: "bob",
        nickname_error: "Nickname is already in use",
      }),
    );
    const field = screen.getByDisplayValue("bob");
    expect(field).toHaveFocus();
    expect(screen.getByRole("alert")).toHaveTextContent("Nickname is already in use");
    await userEvent.clear(field);
    await userEvent.type(field, "bob_");
    await userEvent.click(screen.getByRole("button", { name: "Try nickname" }));
    expect(sent("execute")).toEqual([{ input: "/nick bob_", target: "Status" }]);
    expect(sent("connect")).toEqual([]);

    push(make_snapshot({ revision: 2, status: "ready", nickname: "bob_" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows the desktop only once the preferences answer: in the saved look, Connect open with the remembered nickname", async () => {
    let answer: (value: unknown) => void = () => undefined;
    const { push } = await start({
      get_preferences: () => new Promise((resolve) => (answer = resolve)),
    });
    push(make_snapshot());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.querySelector("main")?.className).toBe("desktop");
    await act(async () => answer({ ...default_preferences(), theme: "midnight", last_nickname: "bob" }));
    expect(document.querySelector("main")).toHaveClass("desktop", "theme-midnight");
    expect(screen.getByLabelText("Choose a nickname")).toHaveValue("bob");
    expect(screen.getByRole("button", { name: "Connect" })).toBeEnabled();
  });

  it("banner: the page's own text dismisses, the bridge's and the session's do not", async () => {
    const { push } = await start({
      get_preferences: () => Promise.reject("Settings unavailable"),
      subscribe: () => Promise.reject("Session stopped"),
    });
    const banner = screen.getByText("Settings unavailable", { selector: ".error-banner *" });
    expect(banner.closest(".error-banner")).toHaveAttribute("role", "alert");
    await userEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    const bridge = screen.getByText("Session stopped", { selector: ".error-banner *" });
    expect(bridge).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Dismiss error" })).toBeNull();
    push(make_snapshot({ error: "DNS lookup failed" }));
    expect(screen.getByText("Session stopped", { selector: ".error-banner *" })).toBeInTheDocument();
  });

  it("dismisses the session's error until the session has another one", async () => {
    const { push } = await start();
    const banner = () => document.querySelector(".error-banner");
    push(
      make_snapshot({
        revision: 1,
        status: "ready",
        error: "Nickname is already in use. Choose another nickname.",
      }),
    );
    await userEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(banner()).toBeNull();
    push(
      make_snapshot({
        revision: 2,
        status: "ready",
        error: "Nickname is already in use. Choose another nickname.",
      }),
    );
    expect(banner()).toBeNull();
    push(make_snapshot({ revision: 3, status: "ready", error: null }));
    push(
      make_snapshot({
        revision: 4,
        status: "ready",
        error: "Nickname is already in use. Choose another nickname.",
      }),
    );
    expect(banner()).toHaveTextContent("Nickname is already in use.");
  });

  it("shows a short message instead of a blank page when drawing fails", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Broken(): never {
      throw new Error("beyond the calendar");
    }
    render(
      <PageErrorBoundary>
        <Broken />
      </PageErrorBoundary>,
    );
    expect(screen.getByRole("alert")).toHaveTextContent(PAGE_FAILED);
    error.mockRestore();
  });

  it("shows the session's error with its friendly form when nothing else is in the way", async () => {
    const { push } = await start();
    push(make_snapshot({ error: "Connection failed: refused" }));
    const banner = document.querySelector(".error-banner");
    expect(banner).toHaveTextContent(/The configured server could not be reached/);
    expect(banner?.querySelector(".error-technical")).toHaveTextContent("Connection failed: refused");
  });
});

describe("reconnect", () => {
  it.each<[string, Snapshot["status"], string[]]>([
    ["offline connects directly", "offline", ["connect"]],
    ["connected disconnects first", "ready", ["disconnect", "connect"]],
  ])("%s", async (_, status, commands) => {
    const run = vi.fn(async (..._: unknown[]) => true);
    await reconnect_session(make_snapshot({ status, nickname: "bob" }), run);
    expect(run.mock.calls.map((call) => call[0])).toEqual(commands);
    expect(run).toHaveBeenLastCalledWith("connect", { nickname: "bob" });
  });

  it("connects even when the disconnect fails, and does nothing without a nickname", async () => {
    const run = vi.fn(async (...args: unknown[]) => args[0] !== "disconnect");
    await reconnect_session(make_snapshot({ status: "reconnecting", nickname: "bob" }), run);
    expect(run).toHaveBeenCalledTimes(2);
    run.mockClear();
    await reconnect_session(make_snapshot({ nickname: "" }), run);
    expect(run).not.toHaveBeenCalled();
  });
});
