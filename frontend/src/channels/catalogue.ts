/** One catalogued game with its official channel and its short mark. */
export interface GameEntry {
  id: string;
  name: string;
  channel: string;
  mark: string;
}

export const game_catalogue: readonly GameEntry[] = [
  { id: "wow", name: "World of Warcraft", channel: "#barrens", mark: "W" },
  { id: "diablo", name: "Diablo", channel: "#tristram", mark: "D" },
  { id: "cs2", name: "Counter-Strike 2", channel: "#dust2", mark: "CS" },
  { id: "minecraft", name: "Minecraft", channel: "#overworld", mark: "M" },
  { id: "fortnite", name: "Fortnite", channel: "#battlebus", mark: "F" },
  { id: "lol", name: "League of Legends", channel: "#summonersrift", mark: "L" },
  { id: "valorant", name: "Valorant", channel: "#the-range", mark: "V" },
  { id: "gta", name: "GTA Online", channel: "#los-santos", mark: "G" },
  { id: "cod", name: "Call of Duty", channel: "#gulag", mark: "C" },
  { id: "rust", name: "Rust", channel: "#outpost", mark: "R" },
];

export const LOBBY = "#lobby";

/** The channels the page treats as official: the global lobby, then each game's channel. */
export const official_channels: readonly string[] = [LOBBY, ...game_catalogue.map((game) => game.channel)];

export function find_game(id: string): GameEntry | undefined {
  return game_catalogue.find((game) => game.id === id);
}
