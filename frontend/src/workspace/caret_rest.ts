// The shell stops the caret's blink after a spell without input by taking the keyboard focus from
// the view and giving it back a moment later, and announces it with CARET_REST_EVENT first. That
// return is not the user coming back, and the rest must not cut short a composition of the input
// method, which losing the focus ends: the page refuses the rest while one is open.

/** Dispatched on the window, cancelable: cancelled, the shell leaves the focus where it is. */
export const CARET_REST_EVENT = "quorvel-caret-rest";

/** How long the shell's blur may follow its announcement, and its focus return the blur. */
export const REST_WITHIN_MS = 1000;

export type RestState = { kind: "none" } | { kind: "announced"; at: number } | { kind: "away"; at: number };

export type RestEvent =
  | { kind: "announce"; at: number; composing: boolean }
  | { kind: "blur"; at: number }
  | { kind: "focus"; at: number };

export interface RestStep {
  state: RestState;
  /** For "announce": the rest may go ahead. For "focus": the return is the shell's own. */
  shell: boolean;
}

export const NO_REST: RestState = { kind: "none" };

const recent = (since: number, at: number) => at >= since && at - since <= REST_WITHIN_MS;

/** The rest's next state after `event`, and whether the event belongs to the shell's rest. */
export function rest_step(state: RestState, event: RestEvent): RestStep {
  switch (event.kind) {
    case "announce":
      return event.composing
        ? { state: NO_REST, shell: false }
        : { state: { kind: "announced", at: event.at }, shell: true };
    case "blur":
      return state.kind === "announced" && recent(state.at, event.at)
        ? { state: { kind: "away", at: event.at }, shell: true }
        : { state: NO_REST, shell: false };
    case "focus":
      return { state: NO_REST, shell: state.kind === "away" && recent(state.at, event.at) };
  }
}

export interface CaretRest {
  /** Whether the focus return under way is the shell's own; asked once per window focus. */
  take_return(): boolean;
  /** The shell holds the page's focus for the rest: the user has not left. */
  resting(): boolean;
  detach(): void;
}

/** Follows the shell's rests and the input method's compositions in `target`. */
export function watch_caret_rest(target: Window, now: () => number = () => performance.now()): CaretRest {
  let state: RestState = NO_REST;
  let composing = false;
  let returned = false;
  const apply = (event: RestEvent) => {
    const step = rest_step(state, event);
    state = step.state;
    return step.shell;
  };
  const announce = (event: Event) => {
    if (!apply({ kind: "announce", at: now(), composing })) event.preventDefault();
  };
  // The window's own focus changes, not those of an element inside it.
  const own = (event: Event) => !(event.target instanceof Node);
  const blur = (event: Event) => {
    if (own(event)) apply({ kind: "blur", at: now() });
  };
  // Capture, so that the answer is ready before any other listener of the window's focus asks.
  const focus = (event: Event) => {
    if (own(event)) returned = apply({ kind: "focus", at: now() });
  };
  const start = () => (composing = true);
  const end = () => (composing = false);
  target.addEventListener(CARET_REST_EVENT, announce);
  target.addEventListener("blur", blur, true);
  target.addEventListener("focus", focus, true);
  target.addEventListener("compositionstart", start, true);
  target.addEventListener("compositionend", end, true);
  return {
    take_return: () => {
      const shell = returned;
      returned = false;
      return shell;
    },
    resting: () => state.kind === "away" && recent(state.at, now()),
    detach: () => {
      target.removeEventListener(CARET_REST_EVENT, announce);
      target.removeEventListener("blur", blur, true);
      target.removeEventListener("focus", focus, true);
      target.removeEventListener("compositionstart", start, true);
      target.removeEventListener("compositionend", end, true);
    },
  };
}
