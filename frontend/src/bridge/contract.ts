// Written from manifest/commands.json and manifest/typed_input.json by `make regenerate`; do not edit.
import type { ShellChannel } from "./shell";
import type { DownloadEvent, Preferences, SnapshotText, UpdateOffer, WindowAction } from "./types";

/** The arguments of every granted call, by name. */
export interface CommandArguments {
  subscribe: { channel: ShellChannel<SnapshotText> };
  acknowledge: { revision: number };
  connect: { nickname: string };
  disconnect: Record<string, never>;
  execute: { input: string; target: string };
  close_view: { viewId: string };
  clear_view: { viewId: string };
  get_preferences: Record<string, never>;
  save_preferences: { preferences: Preferences };
  window_action: { request: WindowAction };
  open_feedback_mail: { category: string; message: string };
  "app:version": Record<string, never>;
  "updater:check": { timeout: number };
  "updater:download": { handle: number; onEvent: ShellChannel<DownloadEvent>; timeout: number };
  "updater:download_and_install": { handle: number; onEvent: ShellChannel<DownloadEvent>; timeout: number };
  "updater:install": { handle: number };
}

/** What each granted call resolves with. */
export interface CommandResults {
  subscribe: null;
  acknowledge: null;
  connect: null;
  disconnect: null;
  execute: null;
  close_view: null;
  clear_view: null;
  get_preferences: Preferences;
  save_preferences: null;
  window_action: null;
  open_feedback_mail: null;
  "app:version": string;
  "updater:check": UpdateOffer | null;
  "updater:download": null;
  "updater:download_and_install": null;
  "updater:install": null;
}

/** The native commands, which the application's handler answers (the shell's own operations excluded). */
export type NativeCommand =
  | "subscribe"
  | "acknowledge"
  | "connect"
  | "disconnect"
  | "execute"
  | "close_view"
  | "clear_view"
  | "get_preferences"
  | "save_preferences"
  | "window_action"
  | "open_feedback_mail";

/** The most bytes of an IRC line before its CR LF, as the session's encoder counts them. */
export const WIRE_BUDGET = 510;

/** The refusal of a line over the budget, with {} for its byte count: the session's text. */
export const TOO_LONG =
  "Message is too long. Shorten it and try again. (UTF-8 command: {} bytes; 510-byte wire budget.)";

/** The command words that the page and the session both recognise in typed input. */
export const WORDS = {
  join: "join",
  part: "part",
  query: "query",
  msg: "msg",
  nick: "nick",
  me: "me",
  whois: "whois",
  topic: "topic",
  away: "away",
  back: "back",
  list: "list",
  quit: "quit",
  help: "help",
  disconnect: "disconnect",
  who: "who",
  ignore: "ignore",
  unignore: "unignore",
  clear: "clear",
  message: "message",
} as const;

/** The Help dialog's commands: each term with its description. */
export const HELP_COMMANDS: readonly (readonly [string, string])[] = [
  ["/join #channel", "Join or create a channel"],
  ["/query nickname", "Open a private conversation"],
  ["/msg nickname message", "Send a private message"],
  ["/me action", "Describe what you are doing"],
  ["/part", "Leave the current channel"],
  ["/nick newname", "Request a new nickname"],
  ["/topic [text]", "Read or request a topic change; /topic -clear clears it when permitted."],
  ["/away [reason]", "Set Away / AFK after server confirmation."],
  ["/back", "Return to Available."],
  ["/whois nickname", "Ask for public user information"],
  ["/quit", "Disconnect from the community"],
];
