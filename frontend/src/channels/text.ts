// Byte and character checks shared by the channel name and text field rules.
import { utf8_length } from "../shared/utf8_length";

/** Codes below 32 and from 127 to 159, the control characters that no field accepts. */
export function has_control(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 32 || (unit >= 127 && unit <= 159)) return true;
  }
  return false;
}

export function has_lone_surrogate(text: string): boolean {
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i += 1;
      else return true;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return true;
    }
  }
  return false;
}

const EDGE_SPACE = /^\p{White_Space}+|\p{White_Space}+$/gu;

/** Trims Unicode white space (and nothing else) from both ends. */
export function trim_white_space(text: string): string {
  return text.replace(EDGE_SPACE, "");
}

/** A refusal text, or the empty text when the field may be sent. */
export function validate_text_field(text: string, limit: number, label: string): string {
  if (has_control(text)) return `${label} cannot contain control characters or line breaks.`;
  if (utf8_length(text) > limit) return `${label} must be at most ${limit} UTF-8 bytes.`;
  return "";
}
