import { act, fireEvent, render, screen } from "@testing-library/react";
import type { DownloadEvent, UpdateOffer } from "../bridge/types";
import { install_fake_shell, remove_fake_shell, type FakeChannel } from "../test/fake_shell";
import { request_update_check, UpdateDialog } from "./UpdateDialog";

const OFFER: UpdateOffer = {
  handle: 7,
  version: "1.3.0",
  currentVersion: "1.2.0",
  date: null,
  body: "Fixes\nand more",
  rawJson: {},
};

const CHECK_FAILED = "Unable to check for updates. Check your connection and try again later.";
const UPDATE_FAILED =
  "Update failed or its signature could not be verified. No unverified update will be installed. Check for updates again to retry.";

/** A stand-in for the shell's update component: each call waits until the test settles it. */
function fake_updater() {
  const pending: Record<string, { resolve: (v: unknown) => void; reject: (r: unknown) => void }> = {};
  let events: FakeChannel<DownloadEvent> | undefined;
  const wait = (name: string) => new Promise((resolve, reject) => (pending[name] = { resolve, reject }));
  const fake = install_fake_shell({
    "updater:check": () => wait("check"),
    "updater:download": (args) => {
      events = args?.onEvent as FakeChannel<DownloadEvent>;
      return wait("download");
    },
    "updater:install": () => wait("install"),
    "resources:close": () => Promise.reject("not granted"),
  });
  const count = (command: string) => fake.calls.filter((call) => call.command === command).length;
  const settle = async (name: string, how: "resolve" | "reject", value?: unknown) => {
    await act(async () => pending[name]?.[how](value));
  };
  const emit = (event: DownloadEvent) => act(() => events?.push(event));
  const released = () => fake.calls.filter((c) => c.command === "resources:close").map((c) => c.args?.handle);
  return { fake, count, settle, emit, released };
}

async function manual_check() {
  await act(async () => request_update_check());
}

const later_button = () => screen.getByRole("button", { name: /^(Later|Close)$/ });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  remove_fake_shell();
});

describe("UpdateDialog", () => {
  it("checks silently 3 s after mounting and every six hours, opening itself for an offer", async () => {
    const updater = fake_updater();
    render(<UpdateDialog />);
    await act(async () => vi.advanceTimersByTime(2_999));
    expect(updater.count("updater:check")).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(updater.count("updater:check")).toBe(1);
    expect(updater.fake.calls[0]?.args).toEqual({ timeout: 15_000 });
    await updater.settle("check", "resolve", null);
    expect(screen.queryByRole("dialog")).toBeNull();

    await act(async () => vi.advanceTimersByTime(21_600_000 - 3_000));
    expect(updater.count("updater:check")).toBe(2);
    await updater.settle("check", "resolve", { ...OFFER, body: "x".repeat(10_000) });
    expect(screen.getByRole("dialog", { name: "Quorvel — Update Available" })).toBeInTheDocument();
    expect(screen.getByText("Current version: 1.2.0 · New version: 1.3.0")).toBeInTheDocument();
    expect(screen.getByText("x".repeat(8_000))).toBeInTheDocument();
    expect(screen.getByText("Update Now")).toHaveFocus();
  });

  it("drops a check while one runs, and reopens a held offer without fetching", async () => {
    const updater = fake_updater();
    render(<UpdateDialog />);
    await manual_check();
    expect(screen.getByRole("status")).toHaveTextContent("Checking for updates...");
    expect(later_button()).toBeDisabled();
    await manual_check();
    expect(updater.count("updater:check")).toBe(1);
    await updater.settle("check", "resolve", { ...OFFER, body: "" });
    expect(screen.getByText("Maintenance and improvements.")).toBeInTheDocument();
    // The offer arrived in a dialog that was already open: Update Now takes the focus all the same.
    expect(screen.getByText("Update Now")).toHaveFocus();

    // Escape dismisses: the offer is released, so the next check fetches it again.
    fireEvent(screen.getByRole("dialog"), new Event("cancel", { cancelable: true }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(updater.released()).toEqual([7]);
    await manual_check();
    expect(updater.count("updater:check")).toBe(2);
  });

  it.each<[string, "resolve" | "reject", unknown, string]>([
    ["no update", "resolve", null, "Quorvel is up to date."],
    ["a failed check", "reject", "timed out", CHECK_FAILED],
  ])("shows %s after a manual check", async (_, how, value, message) => {
    const updater = fake_updater();
    render(<UpdateDialog />);
    await manual_check();
    await updater.settle("check", how, value);
    expect(screen.getByRole("dialog", { name: "Quorvel Updates" })).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent(message);
    expect(later_button()).toHaveTextContent("Close");
    expect(later_button()).toBeEnabled();
  });

  it("downloads with progress, verifies, then installs; Escape is ignored meanwhile", async () => {
    const updater = fake_updater();
    render(<UpdateDialog />);
    await manual_check();
    await updater.settle("check", "resolve", OFFER);
    await act(async () => screen.getByText("Update Now").click());
    expect(updater.fake.calls.at(-1)?.args).toMatchObject({ handle: 7, timeout: 120_000 });
    expect(screen.getByRole("status")).toHaveTextContent(/^Downloading update\./);
    updater.emit({ event: "Started", data: { contentLength: 200 } });
    updater.emit({ event: "Progress", data: { chunkLength: 150 } });
    expect(screen.getByText("75%")).toBeInTheDocument();
    const bar = screen.getByLabelText("Update download progress");
    expect(bar).toHaveAttribute("value", "150");
    expect(bar).toHaveAttribute("max", "200");
    updater.emit({ event: "Progress", data: { chunkLength: 100 } });
    expect(screen.getByText("100%")).toBeInTheDocument();
    expect(bar).toHaveAttribute("value", "200");

    fireEvent(screen.getByRole("dialog"), new Event("cancel", { cancelable: true }));
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    updater.emit({ event: "Finished" });
    expect(screen.getByRole("status")).toHaveTextContent("Verifying update signature...");
    await updater.settle("download", "resolve", null);
    expect(screen.getByRole("status")).toHaveTextContent(/^Signature verified\./);
    expect(updater.count("updater:install")).toBe(1);
    expect(later_button()).toBeDisabled();
  });

  it("shows the byte count without a size, and a signature failure installs nothing", async () => {
    const updater = fake_updater();
    render(<UpdateDialog />);
    await manual_check();
    await updater.settle("check", "resolve", OFFER);
    await act(async () => screen.getByText("Update Now").click());
    updater.emit({ event: "Started", data: { contentLength: null } });
    updater.emit({ event: "Progress", data: { chunkLength: 1234567 } });
    expect(screen.getByLabelText("Update download progress")).not.toHaveAttribute("value");
    expect(screen.getByText(`${(1234567).toLocaleString()} bytes downloaded`)).toBeInTheDocument();

    await updater.settle("download", "reject", "signature mismatch");
    expect(screen.getByRole("status")).toHaveTextContent(UPDATE_FAILED);
    expect(updater.count("updater:install")).toBe(0);
    expect(updater.released()).toEqual([7]);
    expect(screen.queryByText("Update Now")).toBeNull();
    // As the message says, a new check retries.
    await manual_check();
    expect(updater.count("updater:check")).toBe(2);
  });

  it("Later releases the offer and the next six-hourly check offers it again", async () => {
    const updater = fake_updater();
    render(<UpdateDialog />);
    await act(async () => vi.advanceTimersByTime(3_000));
    await updater.settle("check", "resolve", OFFER);
    await act(async () => later_button().click());
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(updater.released()).toEqual([7]);
    await act(async () => vi.advanceTimersByTime(21_600_000));
    await updater.settle("check", "resolve", OFFER);
    expect(screen.getByText("Update Now")).toBeInTheDocument();
  });

  it("releases a handle that arrives after unmounting", async () => {
    const updater = fake_updater();
    const { unmount } = render(<UpdateDialog />);
    await manual_check();
    unmount();
    await updater.settle("check", "resolve", OFFER);
    expect(updater.released()).toEqual([7]);
  });
});
