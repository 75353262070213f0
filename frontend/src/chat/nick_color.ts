const NICK_COLORS = ["#91c8ff", "#edbd72", "#85d9a3", "#d9b1ef", "#85d8df", "#ef9e99"] as const;

/** One of six colours, the same for a nickname in any letter case. */
export function nick_color(nickname: string): string {
  let hash = 0;
  for (const character of nickname.toLowerCase()) {
    hash = (hash * 31 + character.charCodeAt(0)) % 2 ** 32;
  }
  return NICK_COLORS[hash % NICK_COLORS.length]!;
}
