import type { CaseMapping, Snapshot } from "../bridge/types";
import { fold_nick } from "../shared/fold_nick";
import { find_game, game_catalogue, official_channels, type GameEntry } from "./catalogue";
import { utf8_length } from "../shared/utf8_length";
import { has_control, has_lone_surrogate, trim_white_space } from "./text";

export type NameCheck = { target: string } | { error: string };

const MAX_CHANNEL_BYTES = 100;

export function validate_channel_name(text: string): NameCheck {
  if (has_control(text)) return { error: "Channel names cannot contain control characters." };
  const trimmed = trim_white_space(text);
  if (trimmed === "" || trimmed === "#") {
    return { error: "Enter a channel name, for example fishing." };
  }
  const name = trimmed.startsWith("#") ? trimmed : `#${trimmed}`;
  if (/[\p{White_Space},:]/u.test(name)) {
    return { error: "Use one name without spaces, commas or colons." };
  }
  if (has_lone_surrogate(name)) {
    return { error: "Use valid Unicode characters in the channel name." };
  }
  if (utf8_length(name) > MAX_CHANNEL_BYTES) {
    return { error: "Channel names can use at most 100 UTF-8 bytes. Try a shorter name." };
  }
  return { target: name };
}

export function is_official_channel(name: string, mapping: CaseMapping = "ascii"): boolean {
  const folded = fold_nick(name, mapping);
  return official_channels.some((official) => fold_nick(official, mapping) === folded);
}

function game_prefix(game: GameEntry): string {
  return `#${game.id}-`;
}

export function game_of_channel(name: string): GameEntry | undefined {
  const folded = fold_nick(name);
  return game_catalogue.find(
    (game) =>
      folded === game.channel || (folded.startsWith(game_prefix(game)) && folded.length > game.id.length + 2),
  );
}

/** The friendly form: #wow-ganking-now shows as "ganking now", #wow-pvp as "#pvp". */
export function channel_display_name(name: string): string {
  const folded = fold_nick(name);
  if (official_channels.includes(folded)) return name;
  const game = game_catalogue.find((entry) => folded.startsWith(game_prefix(entry)));
  let rest: string;
  if (game) rest = name.slice(game_prefix(game).length);
  else rest = name.startsWith("#") ? name.slice(1) : name;
  return rest.includes("-") ? rest.replaceAll("-", " ") : `#${rest}`;
}

/** The server name that a Create request with this text and game produces. */
export function build_create_name(text: string, game_id: string): NameCheck {
  const joined = text.replace(/^ +| +$/g, "").replace(/ +/g, "-");
  const checked = validate_channel_name(joined);
  if ("error" in checked) return checked;
  const name = checked.target;
  const folded = fold_nick(name);
  if (official_channels.includes(folded)) {
    return { error: "Official channels are managed centrally. Use Join to enter them." };
  }
  if (game_id === "") return checked;
  const game = find_game(game_id);
  if (!game) return { error: "Choose a supported game or Other Games." };
  const owner = game_of_channel(name);
  if (owner && owner.id !== game.id) {
    return {
      error: `This name belongs to ${owner.name}. Select that game or use a name without its prefix.`,
    };
  }
  const prefix = game_prefix(game);
  if (folded.startsWith(prefix)) {
    const rest = folded.slice(prefix.length);
    if (rest === "" || rest.startsWith(`${game.id}-`)) {
      return { error: "Enter a channel name without an empty or repeated game prefix." };
    }
    return validate_channel_name(name);
  }
  return validate_channel_name(`${prefix}${name.slice(1)}`);
}

/** Why the name may not be created now, or the empty text. */
export function availability_message(snapshot: Snapshot, name: string): string {
  if (snapshot.status !== "ready") return "Connect before creating a channel.";
  if (
    snapshot.listing ||
    !snapshot.directory_complete ||
    snapshot.directory_truncated ||
    snapshot.directory_error !== null
  ) {
    return "Could not verify channel availability. Refresh the channel list and try again.";
  }
  const folded = fold_nick(name, snapshot.mapping);
  if (snapshot.directory.some((entry) => fold_nick(entry.name, snapshot.mapping) === folded)) {
    return `${name} already exists. Choose another name, or use Join to enter it.`;
  }
  return "";
}
