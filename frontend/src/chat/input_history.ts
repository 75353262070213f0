/** How many earlier inputs a window remembers. */
export const HISTORY_LIMIT = 50;

// Lines that carry a password or a login must never stay in memory for recall.
const SECRET = /^(?:\/msg\p{White_Space}+(?:nickserv|chanserv)|\/(?:pass|authenticate))/iu;

/** Whether a submitted input may be recalled later. */
export function may_remember(text: string): boolean {
  return !SECRET.test(text);
}

/** The history with the input at the front: newest first, no two equal, at most 50. */
export function remember(history: readonly string[], text: string): string[] {
  if (!may_remember(text)) return [...history];
  return [text, ...history.filter((entry) => entry !== text)].slice(0, HISTORY_LIMIT);
}
