import { TOO_LONG, WIRE_BUDGET, WORDS } from "../bridge/contract";
import { utf8_length } from "./utf8_length";

/**
 * Measures the PRIVMSG line that the session would send for this input and refuses one over the
 * wire budget, the same budget the native encoder enforces. Returns the refusal or undefined.
 */
export function check_wire_budget(
  input: string,
  target: string,
  message_prefix: string | null | undefined,
): string | undefined {
  let line_target = target;
  let line_text = input;
  if (input.startsWith("/")) {
    const space = input.indexOf(" ", 1);
    const command = (space < 0 ? input.slice(1) : input.slice(1, space)).toLowerCase();
    const rest = space < 0 ? "" : input.slice(space + 1);
    if (command === "") return undefined;
    if (command === WORDS.msg) {
      const gap = rest.indexOf(" ");
      if (gap < 0) return undefined;
      line_target = rest.slice(0, gap);
      line_text = rest.slice(gap + 1);
    } else if (command === WORDS.me) {
      line_text = `\u0001ACTION ${rest}\u0001`;
    } else {
      return undefined;
    }
  }
  const source = message_prefix ? `:${message_prefix} ` : "";
  const count = utf8_length(`${source}PRIVMSG ${line_target} :${line_text}`);
  return count <= WIRE_BUDGET ? undefined : TOO_LONG.replace("{}", `${count}`);
}
