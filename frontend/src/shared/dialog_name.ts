/** The dialogs of the single-dialog set; at most one is open. */
export type DialogName =
  | "connect"
  | "join"
  | "create"
  | "channels"
  | "query"
  | "nickname"
  | "preferences"
  | "away"
  | "ignored"
  | "feedback"
  | "help"
  | "about"
  | "exit";
