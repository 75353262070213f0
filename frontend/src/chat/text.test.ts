import { nick_color } from "./nick_color";
import { strip_formatting } from "./strip_formatting";

describe("strip_formatting", () => {
  it.each([
    ["plain", "plain"],
    ["\x0304red", "red"],
    ["\x03123", "3"],
    ["\x034,12on blue", "on blue"],
    ["\x034,text", ",text"],
    ["\x03,5x", ",5x"],
    ["\x04FFaa00hex", "hex"],
    ["\x04ffAA00,0000ffboth", "both"],
    ["\x04ffAA00,00zz", ",00zz"],
    ["\x04abcz", "abcz"],
    ["\x02bold\x02 \x1ditalic\x1d \x1funder\x0f\x16\x11\x1e", "bold italic under"],
    ["tab\there\nline", "tab\there\nline"],
    ["del\x7f\x00\x01ACTION", "delACTION"],
    ["<script>alert(1)</script>", "<script>alert(1)</script>"],
  ])("%j", (text, stripped) => {
    expect(strip_formatting(text)).toBe(stripped);
  });
});

describe("nick_color", () => {
  it.each([
    ["abc", "#91c8ff"],
    ["bob", "#edbd72"],
    ["BoB", "#edbd72"],
    ["", "#91c8ff"],
  ])("%s", (nickname, color) => {
    expect(nick_color(nickname)).toBe(color);
  });

  it("stays within 32 bits for long nicknames", () => {
    expect(nick_color("a".repeat(100))).toMatch(/^#[0-9a-f]{6}$/);
  });
});
