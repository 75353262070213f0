// WebKit checks a change of an element's children (a text area's text is one: React rewrites it
// with each change of a controlled one) against every :has() that may see it, and answers one in
// a compound before a combinator with a restyle far beyond the element: a key in the report note
// took 30-90 ms a frame with a full session. A :has() stays in the compound that the rule styles.
const SHEETS = import.meta.glob<string>("./*.css", { query: "?raw", import: "default", eager: true });

/** The selectors of a style sheet, each trimmed; at-rules' preludes left out. */
function selectors(sheet: string): string[] {
  const text = sheet.replace(/\/\*[\s\S]*?\*\//g, "");
  return [...text.matchAll(/([^{}]+)\{/g)]
    .map((match) => match[1]!.trim())
    .filter((prelude) => !prelude.startsWith("@"))
    .flatMap((prelude) => {
      const parts: string[] = [];
      let depth = 0;
      let start = 0;
      [...prelude].forEach((character, index) => {
        if (character === "(") depth += 1;
        else if (character === ")") depth -= 1;
        else if (character === "," && depth === 0) {
          parts.push(prelude.slice(start, index));
          start = index + 1;
        }
      });
      parts.push(prelude.slice(start));
      return parts.map((part) => part.trim());
    });
}

/** Whether a :has() of the selector stands in a compound before its last combinator. */
function has_before_combinator(selector: string): boolean {
  let depth = 0;
  let last_compound = 0;
  [...selector].forEach((character, index) => {
    if (character === "(") depth += 1;
    else if (character === ")") depth -= 1;
    else if (depth === 0 && /[\s>+~]/.test(character)) last_compound = index + 1;
  });
  const first_has = selector.indexOf(":has(");
  return first_has >= 0 && first_has < last_compound;
}

describe("style sheets", () => {
  it.each([
    [".tab:has([aria-selected])", false],
    ["html:has(.theme-midnight)", false],
    [".body > label:not(:has(input, select))", false],
    [".body > label:not(:has(input, select)) + input", true],
    [".tab:has(.x) span", true],
    [".list > :is(.a, .b)", false],
  ])("%s has a :has() before a combinator: %s", (selector, expected) => {
    expect(has_before_combinator(selector)).toBe(expected);
  });

  it("put no :has() before a combinator", () => {
    const found = Object.entries(SHEETS).flatMap(([file, sheet]) =>
      selectors(sheet)
        .filter(has_before_combinator)
        .map((selector) => `${file}: ${selector}`),
    );
    expect(Object.keys(SHEETS).length).toBeGreaterThan(0);
    expect(found).toEqual([]);
  });
});
