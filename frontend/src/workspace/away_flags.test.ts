import type { CaseMapping } from "../bridge/types";
import { away_flags, NO_AWAY } from "./away_flags";

describe("away_flags", () => {
  const roster = ["@Carol", "+dave", "Erin[x]", "frank"];

  it.each<[string, Record<string, boolean>, CaseMapping, Record<string, boolean>]>([
    [
      "ranked and plain members, by folded name",
      { carol: true, dave: true, frank: false },
      "ascii",
      { carol: true, dave: true },
    ],
    ["a folded name under rfc1459", { "erin{x}": true }, "rfc1459", { "erin{x}": true }],
    ["no fold of brackets under ascii", { "erin{x}": true, "erin[x]": true }, "ascii", { "erin[x]": true }],
    ["only the roster's members", { carol: true, zed: true }, "ascii", { carol: true }],
  ])("%s", (_, all, mapping, flags) => {
    expect(away_flags(roster, all, "~&@%+", mapping)).toEqual(flags);
  });

  it.each<[string, Record<string, boolean>]>([
    ["an empty away map", {}],
    ["a map of members who are all present", { carol: false, dave: false }],
    ["away members elsewhere", { zed: true }],
  ])("gives the shared empty flags for %s", (_, all) => {
    expect(away_flags(roster, all, "~&@%+", "ascii")).toBe(NO_AWAY);
  });

  it("reads the same roster again under other rank symbols or another case mapping", () => {
    const all = { carol: true, "@carol": true, "erin{x}": true };
    expect(away_flags(roster, all, "~&@%+", "ascii")).toEqual({ carol: true });
    expect(away_flags(roster, all, "+", "ascii")).toEqual({ "@carol": true });
    expect(away_flags(roster, all, "+", "rfc1459")).toEqual({ "@carol": true, "erin{x}": true });
  });
});
