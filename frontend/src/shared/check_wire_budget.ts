/** The most bytes an IRC line may have before its CR LF. */
export const WIRE_BUDGET = 510;

const encoder = new TextEncoder();

const utf8_length = (text: string) => encoder.encode(text).length;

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
    if (command === "msg") {
      const gap = rest.indexOf(" ");
      if (gap < 0) return undefined;
      line_target = rest.slice(0, gap);
      line_text = rest.slice(gap + 1);
    } else if (command === "me") {
      line_text = `\u0001ACTION ${rest}\u0001`;
    } else {
      return undefined;
    }
  }
  const source = message_prefix ? `:${message_prefix} ` : "";
  const count = utf8_length(`${source}PRIVMSG ${line_target} :${line_text}`);
  if (count <= WIRE_BUDGET) return undefined;
  return `Message is too long. Shorten it and try again. (UTF-8 command: ${count} bytes; 510-byte wire budget.)`;
}
