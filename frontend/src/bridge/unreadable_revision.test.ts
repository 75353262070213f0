import { make_snapshot } from "../test/fixtures";
import { unreadable_revision } from "./unreadable_revision";

describe("unreadable_revision", () => {
  const text = (fields: Parameters<typeof make_snapshot>[0]) => JSON.stringify(make_snapshot(fields));
  it.each([
    ["a text cut short after the revision", text({ revision: 12 }).slice(0, -40), 12],
    ["a bad token after the revision", text({ revision: 7 }).replace('"views":', '"views":x'), 7],
    ["the key's text inside an earlier string", text({ revision: 3, recovery_notice: ',"revision":99,' }), 3],
    ["a revision of several digits at the end", '{"a":[,"revision":123456}', 123456],
    ["a text cut short before the revision", text({ revision: 5 }).slice(0, 40), undefined],
    ["a revision that is no number", '{"revision":"5"}', undefined],
    ["nothing like JSON", "<html>", undefined],
  ])("%s", (_, input, expected) => {
    expect(unreadable_revision(input)).toBe(expected);
  });
});
