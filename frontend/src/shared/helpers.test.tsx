import { render, screen } from "@testing-library/react";
import { check_wire_budget } from "./check_wire_budget";
import { ErrorFeedback } from "./ErrorFeedback";
import { friendly_error } from "./friendly_error";
import { make_snapshot, make_view } from "../test/fixtures";
import { mark_benchmark } from "../bridge/mark_benchmark";
import { view_order } from "./view_order";

describe("friendly_error", () => {
  const unreachable = "The configured server could not be reached.";
  it.each([
    ["DNS lookup timed out", "The server address could not be resolved."],
    ["DNS lookup failed: no such host", "The server address could not be resolved."],
    ["Connection failed: Connection refused", unreachable],
    ["Connection timed out", unreachable],
    ["TLS handshake timed out", "The secure connection took too long."],
    ["TLS verification/handshake failed: certificate verify failed", "The secure connection was rejected."],
    ["Server disconnected: K-Lined", "The server disconnected you."],
    ["Server closed the connection", "The server disconnected you."],
    ["Server connection closed", "The connection was interrupted."],
    ["Server heartbeat timed out: no matching PONG received", "The connection was interrupted."],
  ])("rewrites %j", (text, start) => {
    expect(friendly_error(text)).toMatch(new RegExp(`^${start.replace(/\./g, "\\.")}`));
  });

  it.each(["Connection failed", "connection timed out", "TLS handshake timed out!", "Session stopped", ""])(
    "leaves %j alone",
    (text) => {
      expect(friendly_error(text)).toBeUndefined();
    },
  );
});

describe("ErrorFeedback", () => {
  it("shows the friendly text with the raw text under Details", () => {
    const raw = "Server heartbeat timed out: no matching PONG received";
    const { container } = render(<ErrorFeedback error={raw} />);
    expect(container.querySelector(".error-feedback")).toHaveTextContent(/^The connection was interrupted\./);
    expect(screen.getByText("Details").tagName).toBe("SUMMARY");
    expect(container.querySelector(".error-technical")).toHaveTextContent(raw);
  });

  it("shows an unknown text as it came, with no Details", () => {
    const { container } = render(<ErrorFeedback error="Connection failed <b>" />);
    expect(container.querySelector(".error-feedback")?.textContent).toBe("Connection failed <b>");
    expect(container.querySelector("details")).toBeNull();
  });
});

describe("check_wire_budget", () => {
  // "PRIVMSG #c :" is 12 bytes, so 498 bytes of text make a 510-byte line.
  const fits = "a".repeat(498);
  it.each<[string, string, string | null, number | undefined]>([
    [fits, "#c", null, undefined],
    [`${fits}a`, "#c", "", 511],
    [`${"é".repeat(249)}`, "#c", null, undefined],
    [`${"é".repeat(249)}a`, "#c", null, 511],
    [fits, "#c", "me!u@h", 510 + 8],
    [`/msg bob ${"a".repeat(497)}`, "Status", null, 510],
    [`/msg bob ${"a".repeat(499)}`, "Status", null, 512],
    [`/msg bob`, "Status", null, undefined],
    [`/join #${"a".repeat(600)}`, "Status", null, undefined],
    [`/ ${"a".repeat(600)}`, "#c", null, undefined],
    [`/ME ${"a".repeat(600)}`, "#c", null, 12 + 9 + 600],
    [`/me ${"a".repeat(489)}`, "#c", null, 510],
    [`/me ${"a".repeat(490)}`, "#c", null, 511],
  ])("case %#", (input, target, prefix, over) => {
    const result = check_wire_budget(input, target, prefix);
    if (over === undefined || over <= 510) expect(result).toBeUndefined();
    else
      expect(result).toBe(
        `Message is too long. Shorten it and try again. (UTF-8 command: ${over} bytes; 510-byte wire budget.)`,
      );
  });
});

describe("mark_benchmark", () => {
  afterEach(() => performance.clearMarks());
  it("places nothing without the harness entry, and leaves no mark behind with it", () => {
    const seen: string[] = [];
    const observer = new PerformanceObserver((list) =>
      list.getEntries().forEach((entry) => seen.push(entry.name)),
    );
    const mark = vi.spyOn(performance, "mark");
    mark_benchmark("quorvel:received", 1);
    expect(mark).not.toHaveBeenCalled();
    performance.mark("quorvel:benchmark");
    mark_benchmark("quorvel:received", 2);
    expect(mark).toHaveBeenLastCalledWith("quorvel:received", { detail: 2 });
    expect(performance.getEntriesByName("quorvel:received")).toHaveLength(0);
    observer.disconnect();
    mark.mockRestore();
  });
});

describe("view_order", () => {
  it("puts Status first, then views by the number of their ids", () => {
    const views = Object.fromEntries(
      [
        make_view("view-10", "#ten"),
        make_view("view-9", "zed"),
        make_view("status", "Status"),
        make_view("view-2", "archive:view-2", { kind: "archive" }),
      ].map((view) => [view.name, view]),
    );
    expect(view_order(make_snapshot({ views }).views).map((view) => view.id)).toEqual([
      "status",
      "view-2",
      "view-9",
      "view-10",
    ]);
    expect(view_order(undefined)).toEqual([]);
  });
});
