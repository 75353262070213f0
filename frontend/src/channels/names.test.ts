import { describe, expect, it } from "vitest";
import {
  build_create_name,
  channel_display_name,
  game_of_channel,
  is_official_channel,
  validate_channel_name,
} from "./names";
import { validate_text_field } from "./text";

const NAME_ASK = "Enter a channel name, for example fishing.";
const NO_SPACES = "Use one name without spaces, commas or colons.";
const TOO_LONG = "Channel names can use at most 100 UTF-8 bytes. Try a shorter name.";
const PREFIX = "Enter a channel name without an empty or repeated game prefix.";
const OFFICIAL = "Official channels are managed centrally. Use Join to enter them.";

describe("validate_channel_name", () => {
  it.each([
    ["fishing", { target: "#fishing" }],
    ["#fishing", { target: "#fishing" }],
    ["  fishing\u00a0", { target: "#fishing" }],
    ["#", { error: NAME_ASK }],
    [" \u2003 ", { error: NAME_ASK }],
    ["# ", { error: NAME_ASK }],
    ["fish\tchips", { error: "Channel names cannot contain control characters." }],
    ["fish\u0085", { error: "Channel names cannot contain control characters." }],
    ["fish chips", { error: NO_SPACES }],
    ["fish\u3000chips", { error: NO_SPACES }],
    ["fish,chips", { error: NO_SPACES }],
    ["fish:chips", { error: NO_SPACES }],
    ["fish\ud800", { error: "Use valid Unicode characters in the channel name." }],
    ["#" + "a".repeat(99), { target: "#" + "a".repeat(99) }],
    ["#" + "a".repeat(100), { error: TOO_LONG }],
    // 1 + 33 × 3 = 100 bytes passes; one more two-byte character passes the limit.
    ["#" + "€".repeat(33), { target: "#" + "€".repeat(33) }],
    ["#" + "€".repeat(32) + "éé", { error: TOO_LONG }],
    ["#" + "😀".repeat(24) + "abc", { target: "#" + "😀".repeat(24) + "abc" }],
  ])("%j", (text, expected) => {
    expect(validate_channel_name(text)).toEqual(expected);
  });
});

describe("official and game channels", () => {
  it("recognises official names under the mapping", () => {
    expect(is_official_channel("#Lobby", "ascii")).toBe(true);
    expect(is_official_channel("#THE-RANGE", "rfc1459")).toBe(true);
    expect(is_official_channel("#lobby2", "ascii")).toBe(false);
  });

  it.each([
    ["#barrens", "wow"],
    ["#WOW-pvp", "wow"],
    ["#wow-", undefined],
    ["#wow", undefined],
    ["#cs2-x", "cs2"],
    ["#fishing", undefined],
    ["#lobby", undefined],
  ])("game_of_channel(%j)", (name, id) => {
    expect(game_of_channel(name)?.id).toBe(id);
  });

  it.each([
    ["#wow-ganking-now", "ganking now"],
    ["#wow-pvp", "#pvp"],
    ["#fish-and-chips", "fish and chips"],
    ["#fishing", "#fishing"],
    ["#the-range", "#the-range"],
    ["#Los-Santos", "#Los-Santos"],
    ["#Wow-Ganking-now-westfall", "Ganking now westfall"],
  ])("channel_display_name(%j)", (name, shown) => {
    expect(channel_display_name(name)).toBe(shown);
  });
});

describe("build_create_name", () => {
  it.each([
    ["Ganking now westfall", "wow", { target: "#wow-Ganking-now-westfall" }],
    ["  fish   and chips ", "", { target: "#fish-and-chips" }],
    ["pvp", "wow", { target: "#wow-pvp" }],
    ["wow-pvp", "wow", { target: "#wow-pvp" }],
    ["#WOW-pvp", "wow", { target: "#WOW-pvp" }],
    ["wow-wow-pvp", "wow", { error: PREFIX }],
    ["wow-", "wow", { error: PREFIX }],
    [
      "diablo-loot",
      "wow",
      { error: "This name belongs to Diablo. Select that game or use a name without its prefix." },
    ],
    ["diablo-loot", "", { target: "#diablo-loot" }],
    ["barrens", "wow", { error: OFFICIAL }],
    ["barrens", "", { error: OFFICIAL }],
    ["#Lobby", "rust", { error: OFFICIAL }],
    ["pvp", "chess", { error: "Choose a supported game or Other Games." }],
    ["", "wow", { error: NAME_ASK }],
    ["fish\tchips", "", { error: "Channel names cannot contain control characters." }],
    // The game prefix can push a name that fits over the byte limit.
    ["a".repeat(96), "wow", { error: TOO_LONG }],
  ])("%j with %j", (text, game, expected) => {
    expect(build_create_name(text, game)).toEqual(expected);
  });
});

describe("validate_text_field", () => {
  it.each([
    ["", 5, ""],
    ["héllo", 6, ""],
    ["héllo", 5, "Topic must be at most 5 UTF-8 bytes."],
    ["a\tb", 390, "Topic cannot contain control characters or line breaks."],
    ["a\u009fb", 390, "Topic cannot contain control characters or line breaks."],
  ])("%j within %d", (text, limit, expected) => {
    expect(validate_text_field(text, limit, "Topic")).toBe(expected);
  });
});
