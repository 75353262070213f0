import {
  CARET_REST_EVENT,
  NO_REST,
  REST_WITHIN_MS,
  rest_step,
  watch_caret_rest,
  type RestEvent,
  type RestState,
} from "./caret_rest";

/** The `shell` answers of `events` in order, from no rest. */
function answers(events: RestEvent[]): boolean[] {
  let state: RestState = NO_REST;
  return events.map((event) => {
    const step = rest_step(state, event);
    state = step.state;
    return step.shell;
  });
}

const announce = (at: number, composing = false): RestEvent => ({ kind: "announce", at, composing });
const blur = (at: number): RestEvent => ({ kind: "blur", at });
const focus = (at: number): RestEvent => ({ kind: "focus", at });
const late = REST_WITHIN_MS + 1;

describe("rest_step", () => {
  it.each<[string, RestEvent[], boolean[]]>([
    ["the announced blur and the return 50 ms later", [announce(0), blur(2), focus(52)], [true, true, true]],
    ["a return with no announcement is the user's", [blur(0), focus(50)], [false, false]],
    ["a composition refuses the rest", [announce(0, true), blur(2), focus(52)], [false, false, false]],
    [
      "a blur long after the announcement is the user's",
      [announce(0), blur(late), focus(late + 50)],
      [true, false, false],
    ],
    [
      "the user's return long after the shell's blur",
      [announce(0), blur(2), focus(2 + late)],
      [true, true, false],
    ],
    [
      "only one return per rest",
      [announce(0), blur(2), focus(52), blur(100), focus(150)],
      [true, true, true, false, false],
    ],
  ])("%s", (_, events, expected) => {
    expect(answers(events)).toEqual(expected);
  });
});

describe("watch_caret_rest", () => {
  let clock = 0;
  const rest = () => watch_caret_rest(window, () => clock);
  const announced = () => window.dispatchEvent(new Event(CARET_REST_EVENT, { cancelable: true }));

  beforeEach(() => {
    clock = 0;
  });

  it("takes the shell's return once, and counts the page focused while it rests", () => {
    const watching = rest();
    expect(announced()).toBe(true);
    window.dispatchEvent(new FocusEvent("blur"));
    expect(watching.resting()).toBe(true);
    clock = 50;
    window.dispatchEvent(new FocusEvent("focus"));
    expect([watching.take_return(), watching.take_return(), watching.resting()]).toEqual([
      true,
      false,
      false,
    ]);
    watching.detach();
  });

  it("refuses the rest while a composition of the input method is open, and allows it after", () => {
    const watching = rest();
    const input = document.createElement("input");
    document.body.append(input);
    input.dispatchEvent(new CompositionEvent("compositionstart", { bubbles: true }));
    expect(announced()).toBe(false);
    input.dispatchEvent(new CompositionEvent("compositionend", { bubbles: true }));
    expect(announced()).toBe(true);
    input.remove();
    watching.detach();
  });

  it("a field's own focus changes are not the window's", () => {
    const watching = rest();
    const input = document.createElement("input");
    document.body.append(input);
    announced();
    input.dispatchEvent(new FocusEvent("blur"));
    expect(watching.resting()).toBe(false);
    input.remove();
    watching.detach();
  });
});
