import type { CaseMapping, Layout } from "../bridge/types";
import { fold_nick } from "./fold_nick";
import { layout_key, merge_layouts, storable_layout } from "./layouts";

const at = (key: string, x = 0): Layout => ({ key, x, y: 0, width: 300, height: 200, mode: "normal" });

describe("merge_layouts", () => {
  it.each<[string, Layout[], Layout[], Layout[]]>([
    ["empty", [], [], []],
    [
      "current replaces a previous layout of the same key",
      [at("a", 1), at("b")],
      [at("a", 2)],
      [at("a", 2), at("b")],
    ],
    [
      "keeps the previous order after the current ones",
      [at("c"), at("d")],
      [at("b"), at("a")],
      [at("b"), at("a"), at("c"), at("d")],
    ],
  ])("%s", (_, previous, current, expected) => {
    expect(merge_layouts(previous, current)).toEqual(expected);
  });

  it("keeps the current layouts first and cuts to 64", () => {
    const previous = Array.from({ length: 64 }, (_, i) => at(`old${i}`));
    const current = [at("new0"), at("new1")];
    const merged = merge_layouts(previous, current);
    expect(merged).toHaveLength(64);
    expect(merged.slice(0, 3).map((l) => l.key)).toEqual(["new0", "new1", "old0"]);
    expect(merged.at(-1)?.key).toBe("old61");
  });
});

describe("layout_key and fold_nick", () => {
  it.each<[string, CaseMapping, string]>([
    ["#Fish[ing]^", "ascii", "channel:#fish[ing]^"],
    ["#Fish[ing]^", "rfc1459", "channel:#fish{ing}~"],
    ["#Fish[ing]^", "strict-rfc1459", "channel:#fish{ing}^"],
  ])("%s under %s", (name, mapping, key) => {
    expect(layout_key({ kind: "channel", name }, mapping)).toBe(key);
  });

  it("leaves letters beyond ASCII alone and keeps the length", () => {
    expect(fold_nick("ÄBc\\", "rfc1459")).toBe("Äbc|");
  });
});

describe("storable_layout", () => {
  it.each<[string, Partial<Layout>, Partial<Layout> | undefined]>([
    [
      "inside every range",
      { x: -4096, y: 8192, width: 280, height: 2160 },
      { x: -4096, y: 8192, width: 280, height: 2160 },
    ],
    [
      "beyond every range",
      { x: -4097, y: 9000, width: 5000, height: 100 },
      { x: -4096, y: 8192, width: 4096, height: 180 },
    ],
    ["a fraction, rounded", { x: 10.5, width: 300.4 }, { x: 11, width: 300 }],
    ["a key of 160 bytes", { key: `query:${"é".repeat(77)}` }, {}],
    ["a key of 161 bytes", { key: `query:${"é".repeat(77)}x` }, undefined],
    ["a key with a control character", { key: "query:a\u0085b" }, undefined],
  ])("%s", (_, fields, kept) => {
    const layout = { ...at("channel:#a"), ...fields };
    expect(storable_layout(layout)).toEqual(kept && { ...layout, ...kept });
  });
});
