import { describe, expect, it } from "vitest";
import type { DirectoryEntry } from "../bridge/types";
import { filter_directory } from "./filter_directory";

const entries: DirectoryEntry[] = [
  { name: "#wow-Ganking-now", members: 4, topic: "" },
  { name: "#Fishing", members: 9, topic: "" },
  { name: "#[chess]", members: 4, topic: "" },
  { name: "#barrens", members: 12, topic: "" },
  { name: "#apple", members: 9, topic: "" },
];

const names = (rows: DirectoryEntry[]) => rows.map((row) => row.name);

describe("filter_directory", () => {
  it("sorts by folded name, either way", () => {
    const up = filter_directory(entries, "", { field: "name", descending: false }, "ascii");
    expect(names(up)).toEqual(["#[chess]", "#apple", "#barrens", "#Fishing", "#wow-Ganking-now"]);
    const down = filter_directory(entries, "", { field: "name", descending: true }, "ascii");
    expect(names(down)).toEqual([...names(up)].reverse());
  });

  it("folds under the mapping before comparing", () => {
    // '[' folds to '{', which sorts after the letters.
    const rows = filter_directory(entries, "", { field: "name", descending: false }, "rfc1459");
    expect(names(rows).at(-1)).toBe("#[chess]");
  });

  it("breaks member ties by name ascending in both directions", () => {
    const down = filter_directory(entries, "", { field: "members", descending: true }, "ascii");
    expect(names(down)).toEqual(["#barrens", "#apple", "#Fishing", "#[chess]", "#wow-Ganking-now"]);
    const up = filter_directory(entries, "", { field: "members", descending: false }, "ascii");
    expect(names(up)).toEqual(["#[chess]", "#wow-Ganking-now", "#apple", "#Fishing", "#barrens"]);
  });

  it.each([
    ["  ", 5],
    ["FISH", 1],
    // The display form "Ganking now" matches a query with a space that the name itself lacks.
    [" ganking now ", 1],
    ["#wow-g", 1],
    ["{chess}", 0],
    ["nothing", 0],
  ])("query %j keeps %d", (query, count) => {
    const rows = filter_directory(entries, query, { field: "name", descending: false }, "ascii");
    expect(rows).toHaveLength(count);
  });

  it("matches brackets as their folded braces under rfc1459", () => {
    const rows = filter_directory(entries, "{chess}", { field: "name", descending: false }, "rfc1459");
    expect(names(rows)).toEqual(["#[chess]"]);
  });
});
