import type { CaseMapping } from "../bridge/types";

/**
 * IRC case folding as the native side applies it: A-Z to a-z under every mapping; [ ] \ to { } |
 * unless "ascii"; ^ to ~ only under "rfc1459". One character maps to one, so positions carry over.
 */
export function fold_nick(text: string, mapping: CaseMapping = "ascii"): string {
  let folded = "";
  for (const character of text) {
    const code = character.charCodeAt(0);
    if (code >= 65 && code <= 90) folded += String.fromCharCode(code + 32);
    else if (mapping !== "ascii" && character === "[") folded += "{";
    else if (mapping !== "ascii" && character === "]") folded += "}";
    else if (mapping !== "ascii" && character === "\\") folded += "|";
    else if (mapping === "rfc1459" && character === "^") folded += "~";
    else folded += character;
  }
  return folded;
}
