// The 14 pixel icons, each drawn twice: `classic` on a 16-unit grid and
// `fantasy` (the midnight look) on a 24-unit grid.

export const ICON_NAMES = [
  "send",
  "connect",
  "disconnect",
  "channel",
  "query",
  "status",
  "settings",
  "tile",
  "cascade",
  "help",
  "list",
  "join",
  "nick",
  "close",
] as const;

export type IconName = (typeof ICON_NAMES)[number];

export interface ClassicArt {
  body: string;
  detail: string;
  fill: string;
  detailStroke: string;
}

export interface FantasyArt {
  body: string;
  detail: string;
  highlight: string;
  fill: string;
  detailStroke: string;
}

const CLASSIC_STROKE = "#35352e";
const FANTASY_STROKE = "#080b13";
const FANTASY_HIGHLIGHT = "#a7d4ed";

// One icon a line, its five paths side by side.
// prettier-ignore
const PATHS: Record<IconName, [string, string, string, string, string]> = {
  send: ["M1 7l14-6-4 14-3-5z", "M8 10l7-9", "M2 11L22 2l-7 20-5-7z", "M10 15L22 2M15 22l-1-10L2 11", "M15 8l3-3-3 8z"],
  connect: ["M9 1L2 9h5l-1 6 8-9H9z", "M8 4L5 8h3", "M2 15L9 8l4 4-7 7H2zM11 7l5-5h5v5l-6 6z", "M4 16l7-7M13 8l6-4", "M5 15l2-2h2l-2 2zM15 6l2-2h2l-2 2z"],
  disconnect: [
    "M3 1l5 5 5-5 2 2-5 5 5 5-2 2-5-5-5 5-2-2 5-5-5-5z",
    "M3 3l4 4 M10 10l3 3",
    "M2 4l3-2 6 6-3 4zM13 16l3-4 6 6-3 4z",
    "M4 4l4 4M17 17l3 3M3 20l17-17M3 3l17 17",
    "M2 10h4v3H2zM17 7h4v3h-4z",
  ],
  channel: ["M1 2h14v10H7l-4 3v-3H1z", "M4 6h1 M7 6h1 M10 6h1", "M3 3h18v18H3z", "M4 7h16M8 11v7M15 11v7M6 13h12M6 17h12", "M5 5h3v1H5zM9 5h2v1H9z"],
  query: [
    "M1 2h14v10H7l-4 3v-3H1z",
    "M4 6h1 M7 6h1 M10 6h1",
    "M2 3h16v12H9l-5 5v-5H2zM13 12h9v9h-3l-3 2v-2h-3z",
    "M4 5h12M15 15h5M15 18h4",
    "M6 8h2v2H6zM10 8h2v2h-2zM14 8h2v2h-2z",
  ],
  status: ["M1 2h14v12H1z", "M3 5l3 2-3 2 M8 10h4", "M4 2h17v20H4zM2 4h3v17H2z", "M8 6h9M8 10h9M8 14h9M8 18h6", "M6 4h1v16H6z"],
  settings: [
    "M6 1h4v2l2 1 2-1 1 3-2 1v2l2 1-1 3-2-1-2 1v2H6v-2l-2-1-2 1-1-3 2-1V7L1 6l1-3 2 1 2-1z",
    "M8 5a3 3 0 1 0 0 6a3 3 0 1 0 0-6",
    "M9 2h6v3l3 1 2-1 2 5-3 2v3l2 2-3 4-3-2-3 1-1 3H8l-1-3-3-1-2-5 3-2V9L3 7l4-4z",
    "M8 9l4-2 5 3v5l-5 3-4-3z",
    "M10 10h4v4h-4z",
  ],
  tile: ["M1 2h14v12H1z", "M8 2v12 M1 8h14", "M2 2h20v20H2z", "M12 3v18M3 12h18", "M4 4h6v6H4zM14 14h6v6h-6z"],
  cascade: ["M1 1h10v8H1z M3 4h10v8H3z", "M5 7h10v8H5z M6 9h8", "M2 2h15v12H2zM5 6h15v13H5zM9 10h14v13H9z", "M3 5h12M6 9h12M10 14h11", "M11 16h9v5h-9z"],
  help: ["M3 2h10v12H3z", "M6 5V4h3v3H7v2 M7 11h1", "M3 2h18v20H3z", "M4 4h15v16H4zM9 8V6h6v5l-3 2v2M12 17v2", "M5 5h1v14H5z"],
  list: [
    "M3 2h3v4h4V2h3l2 6v6H9v-4H7v4H1V8z",
    "M2 9h4v4H2z M10 9h4v4h-4z M6 6h4",
    "M12 1l6 3 4 8-4 8-6 3-7-4-3-7 4-8z",
    "M3 12h18M12 2v20M7 4l-2 8 3 8M17 4l2 8-3 8",
    "M7 6h4v3H7zM13 13h5v4h-5z",
  ],
  join: ["M6 1h4v5h5v4h-5v5H6v-5H1V6h5z", "M7 2h2v5h5", "M2 3h13v18H2z", "M4 5h8v14H4M10 12h12M17 7l5 5-5 5", "M7 4h2v15H7z"],
  nick: ["M6 2h5v5H6z", "M3 14v-3l3-2h5l3 2v3z", "M8 2h8v9H8zM4 22v-7l4-3h8l5 3v7z", "M9 4h5v5H9M7 15h10v5H7", "M10 3h3v2h-3z"],
  close: ["M2 2h12v12H2z", "M5 5l6 6 M11 5l-6 6", "M2 2h20v20H2z", "M7 7l10 10M17 7L7 17", "M4 4h14v1H4z"],
};

const CLASSIC_FILL: Partial<Record<IconName, string>> = {
  disconnect: "#d42e24",
  join: "#21bd35",
  connect: "#f6cc32",
  settings: "#f6cc32",
  help: "#f6cc32",
  send: "#f6cc32",
  list: "#80c9f5",
  channel: "#80c9f5",
  query: "#80c9f5",
  nick: "#80c9f5",
  tile: "#80c9f5",
  cascade: "#80c9f5",
  status: "#c0c0c0",
  close: "#c0c0c0",
};

const CLASSIC_DETAIL: Partial<Record<IconName, string>> = {
  disconnect: "#8a2925",
  connect: "#22513a",
  join: "#22513a",
  query: "#74521e",
  nick: "#74521e",
  settings: "#74521e",
};

const FANTASY_FILL: Partial<Record<IconName, string>> = {
  disconnect: "#9b3935",
  settings: "#94703b",
  nick: "#94703b",
  help: "#94703b",
  send: "#94703b",
};

export function classic_icon_art(name: IconName): ClassicArt {
  const [body, detail] = PATHS[name];
  return {
    body,
    detail,
    fill: CLASSIC_FILL[name] ?? "#80c9f5",
    detailStroke: CLASSIC_DETAIL[name] ?? "#173b6c",
  };
}

export function fantasy_icon_art(name: IconName): FantasyArt {
  const [, , body, detail, highlight] = PATHS[name];
  return {
    body,
    detail,
    highlight,
    fill: FANTASY_FILL[name] ?? "#255c96",
    detailStroke: name === "connect" ? "#6cb5ee" : "#e4be73",
  };
}

export const ICON_STROKES = {
  classic: CLASSIC_STROKE,
  fantasy: FANTASY_STROKE,
  highlight: FANTASY_HIGHLIGHT,
} as const;
