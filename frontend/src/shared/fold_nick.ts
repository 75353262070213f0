import type { CaseMapping } from "../bridge/types";

/** The characters that fold under each mapping. */
const FOLDING: Record<CaseMapping, RegExp> = {
  ascii: /[A-Z]/g,
  rfc1459: /[A-Z[\]\\^]/g,
  "strict-rfc1459": /[A-Z[\]\\]/g,
};

const SYMBOLS: Record<string, string> = { "[": "{", "]": "}", "\\": "|", "^": "~" };

const folded_character = (character: string) =>
  SYMBOLS[character] ?? String.fromCharCode(character.charCodeAt(0) + 32);

/**
 * IRC case folding as the native side applies it: A-Z to a-z under every mapping; [ ] \ to { } |
 * unless "ascii"; ^ to ~ only under "rfc1459". One character maps to one, so positions carry over.
 * A text with nothing to fold (most nicknames) comes back as it is, with no new string made: the
 * rosters fold every member at every change.
 */
export function fold_nick(text: string, mapping: CaseMapping = "ascii"): string {
  const folding = FOLDING[mapping];
  return text.search(folding) < 0 ? text : text.replace(folding, folded_character);
}
