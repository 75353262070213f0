import { describe, expect, it } from "vitest";
import type { Line, View } from "../bridge/types";
import { feedback_details, feedback_problem } from "./feedback";
import { build_report_text } from "./report_text";

const view = (fields: Partial<View>): View => ({
  id: "view-1",
  name: "#fishing",
  kind: "channel",
  joined: true,
  topic: "",
  members: [],
  lines: [],
  ...fields,
});

const line: Line = {
  historical: false,
  received_at: Date.UTC(2026, 0, 2, 3, 4, 5, 67),
  id: 7,
  sender: "\u0002bob\u000f",
  text: "\u000304,12red\u0003 and \u0004ff00aa,00ff00hex\u0004 tab\there\nnext\u0007line\u0000",
  kind: "message",
};

describe("build_report_text", () => {
  it("writes the ten parts with cleaned text and the UTC time", () => {
    expect(build_report_text(view({}), line, "see\u001b this")).toBe(
      [
        "Quorvel — locally prepared report (NOT SENT)",
        "Nickname identifies a nickname, not a verified person.",
        "Conversation: #fishing",
        "Local receive time: 2026-01-02T03:04:05.067Z",
        "Nickname: bob",
        "Selected message:",
        "red and hex tab\there",
        "nextline",
        "Your note:",
        "see this",
        "Only the selected message is included. No automatic delivery or surrounding transcript.",
      ].join("\n"),
    );
  });

  it("marks private conversations and cuts long parts", () => {
    const text = build_report_text(
      view({ kind: "archive", name: "n".repeat(150) }),
      { ...line, sender: "s".repeat(150), text: "t".repeat(5000) },
      "x".repeat(1200),
    );
    const parts = text.split("\n");
    expect(parts[2]).toBe(`Conversation: ${"n".repeat(100)} (private)`);
    expect(parts[4]).toBe(`Nickname: ${"s".repeat(100)}`);
    expect(parts[6]).toHaveLength(4096);
    expect(parts[8]).toHaveLength(1000);
    expect(text.endsWith("\n")).toBe(false);
  });

  it("does not throw on a time outside the calendar", () => {
    const text = build_report_text(view({}), { ...line, received_at: 2 ** 63 }, "");
    expect(text).toContain(`Local receive time: ${2 ** 63}`);
  });
});

describe("feedback_problem", () => {
  const ascii = "a".repeat(2000);
  it.each([
    ["General Feedback", "   \n ", "Enter a message."],
    ["General Feedback", ascii, ""],
    ["General Feedback", `${ascii}b`, "Keep your message within 2,000 UTF-8 bytes."],
    // 2,000 characters, one of them two bytes long.
    ["General Feedback", `é${"a".repeat(1999)}`, "Keep your message within 2,000 UTF-8 bytes."],
    [
      "Suggest a Game",
      "  league OF legends ",
      "That game is already listed. Choose another suggestion or category.",
    ],
    ["General Feedback", "  league OF legends ", ""],
    ["Suggest a Game", "Chess", ""],
  ])("%s: %j", (category, message, expected) => {
    expect(feedback_problem(category, message)).toBe(expected);
  });

  it("builds the email details with the build's address", () => {
    expect(feedback_details("Report a Bug", "It broke\nbadly")).toBe(
      "To: feedback@quorvel.net\nSubject: Quorvel – Report a Bug\n\nIt broke\nbadly",
    );
  });
});
