import type { CaseMapping, Line } from "../bridge/types";
import { make_line } from "../test/fixtures";
import { fold_nick } from "./fold_nick";
import { count_unread, find_mentions, is_mention } from "./mentions";

describe("fold_nick", () => {
  it.each<[string, CaseMapping, string]>([
    ["Nick^", "rfc1459", "nick~"],
    ["Nick^", "strict-rfc1459", "nick^"],
    ["Nick^", "ascii", "nick^"],
    ["[A]\\", "rfc1459", "{a}|"],
    ["[A]\\", "strict-rfc1459", "{a}|"],
    ["[A]\\", "ascii", "[a]\\"],
    ["ZOË^", "rfc1459", "zoË~"],
    ["\u{1F600}Nick[", "strict-rfc1459", "\u{1F600}nick{"],
    ["quiet_one-{|}~", "rfc1459", "quiet_one-{|}~"],
  ])("%s under %s", (text, mapping, folded) => {
    expect(fold_nick(text, mapping)).toBe(folded);
  });

  it("makes a caret and a tilde one nickname only under rfc1459", () => {
    expect(fold_nick("bob^", "rfc1459")).toBe(fold_nick("bob~", "rfc1459"));
    expect(fold_nick("bob^", "strict-rfc1459")).not.toBe(fold_nick("bob~", "strict-rfc1459"));
  });
});

describe("find_mentions", () => {
  it.each<[string, string, CaseMapping, [number, number][]]>([
    ["bob: hi", "bob", "ascii", [[0, 3]]],
    ["hi Bob, there", "bob", "ascii", [[3, 6]]],
    ["ask @bob's friend", "bob", "ascii", [[5, 8]]],
    ["hello BOB and www.bob.example/bob", "bob", "ascii", [[6, 9]]],
    ["see https://x.example/?q=bob then bob", "bob", "ascii", [[34, 37]]],
    ["HTTP://BOB.example", "bob", "ascii", []],
    ["bobby and bob-o and [bob] and xbob", "bob", "ascii", []],
    ["bob", "", "ascii", []],
    ["hey bob~", "bob^", "rfc1459", [[4, 8]]],
    ["hey bob~", "bob^", "strict-rfc1459", []],
    ["{dan} said hi", "[dan]", "rfc1459", [[0, 5]]],
    ["{dan} said hi", "[dan]", "ascii", []],
    // The search resumes after a rejected hit, so "aa" in "aaa" is tried at 0 only.
    ["aaa aa", "aa", "ascii", [[4, 6]]],
    ["Ünïcode bob!", "bob", "ascii", [[8, 11]]],
  ])("%j for %s under %s", (text, nickname, mapping, ranges) => {
    expect(find_mentions(text, nickname, mapping)).toEqual(ranges);
  });
});

describe("is_mention", () => {
  it.each<[string, string, string, CaseMapping, boolean]>([
    ["hi bob", "alice", "bob", "ascii", true],
    ["hi bob", "BOB", "bob", "ascii", false],
    ["hi bob^", "bob~", "bob^", "rfc1459", false],
    ["hi bob^", "bob~", "bob^", "strict-rfc1459", true],
    ["hi there", "alice", "bob", "ascii", false],
    ["hi ", "alice", "", "ascii", false],
  ])("%j from %s to %s under %s", (text, sender, nickname, mapping, expected) => {
    expect(is_mention(text, sender, nickname, mapping)).toBe(expected);
  });
});

describe("count_unread", () => {
  const lines: Line[] = [
    make_line(1),
    make_line(2, { text: "bob: look" }),
    make_line(3, { sender: "BOB" }),
    make_line(4, { historical: true, text: "bob!" }),
    make_line(5, { kind: "notice" }),
    make_line(6, { kind: "system" }),
    make_line(7, { kind: "error", sender: "Local" }),
    make_line(8, { kind: "unconfirmed", sender: "bob" }),
    make_line(9, { kind: "unconfirmed", sender: "carol" }),
  ];

  it("counts nothing for a view seen for the first time", () => {
    expect(count_unread(lines, undefined, "bob", "ascii")).toEqual({ lastId: 9, count: 0, mentioned: false });
  });

  it("counts messages, unconfirmed and error lines of others after the base", () => {
    expect(count_unread(lines, 0, "bob", "ascii")).toEqual({ lastId: 9, count: 4, mentioned: true });
    expect(count_unread(lines, 2, "bob", "ascii")).toEqual({ lastId: 9, count: 2, mentioned: false });
    expect(count_unread(lines, 9, "bob", "ascii")).toEqual({ lastId: 9, count: 0, mentioned: false });
  });

  it("takes mentions from message lines only, on the raw text", () => {
    const raw = [make_line(1, { kind: "error", text: "bob" }), make_line(2, { text: "b\x02ob: hi" })];
    expect(count_unread(raw, 0, "bob", "ascii")).toEqual({ lastId: 2, count: 2, mentioned: false });
  });

  it("keeps the base without lines", () => {
    expect(count_unread([], 5, "bob", "ascii")).toEqual({ lastId: 5, count: 0, mentioned: false });
    expect(count_unread([], undefined, "bob", "ascii")).toEqual({ lastId: 0, count: 0, mentioned: false });
  });
});
