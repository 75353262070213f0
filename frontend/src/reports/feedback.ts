import settings from "../../../manifest/settings.json";
import { FEEDBACK_CATEGORIES, FEEDBACK_MOST_BYTES } from "../bridge/command_limits";
import { game_catalogue } from "../channels/catalogue";
import { trim_white_space } from "../channels/text";
import { utf8_length } from "../shared/utf8_length";

/** The build's feedback address, the same one the native mail command writes to. */
export const feedback_address: string = settings.feedback_address;

export const feedback_categories = FEEDBACK_CATEGORIES;

/** Why the feedback cannot be sent as it stands, or the empty text. */
export function feedback_problem(category: string, message: string): string {
  const trimmed = trim_white_space(message);
  if (trimmed === "") return "Enter a message.";
  if (utf8_length(message) > FEEDBACK_MOST_BYTES) return "Keep your message within 2,000 UTF-8 bytes.";
  if (
    category === "Suggest a Game" &&
    game_catalogue.some((game) => game.name.toLowerCase() === trimmed.toLowerCase())
  ) {
    return "That game is already listed. Choose another suggestion or category.";
  }
  return "";
}

/** The text a user pastes into their own mail service. */
export function feedback_details(category: string, message: string): string {
  return `To: ${feedback_address}\nSubject: Quorvel – ${category}\n\n${message}`;
}
