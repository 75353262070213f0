const COLOUR = 3;
const HEX_COLOUR = 4;

function is_digit(text: string, at: number): boolean {
  const unit = text.charCodeAt(at);
  return unit >= 0x30 && unit <= 0x39;
}

function is_hex(text: string, at: number): boolean {
  return /[0-9a-fA-F]/.test(text.charAt(at));
}

/** Digits (one or two) at `at`; answers how many. */
function colour_digits(text: string, at: number): number {
  if (!is_digit(text, at)) return 0;
  return is_digit(text, at + 1) ? 2 : 1;
}

function hex_run(text: string, at: number): boolean {
  for (let i = 0; i < 6; i += 1) if (!is_hex(text, at + i)) return false;
  return true;
}

/** The text without IRC formatting codes; tab and line feed stay. */
export function strip_formatting(text: string): string {
  let out = "";
  let i = 0;
  while (i < text.length) {
    const unit = text.charCodeAt(i);
    if (unit === COLOUR) {
      i += 1;
      const fg = colour_digits(text, i);
      i += fg;
      if (fg > 0 && text[i] === ",") {
        const bg = colour_digits(text, i + 1);
        if (bg > 0) i += 1 + bg;
      }
    } else if (unit === HEX_COLOUR) {
      i += 1;
      if (hex_run(text, i)) {
        i += 6;
        if (text[i] === "," && hex_run(text, i + 1)) i += 7;
      }
    } else if ((unit < 32 && unit !== 9 && unit !== 10) || unit === 127) {
      i += 1;
    } else {
      out += text[i];
      i += 1;
    }
  }
  return out;
}
