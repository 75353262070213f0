import { useEffect } from "react";
import { useLatest } from "../shared/use_latest";
import type { ChromeDeps } from "./menus";

export interface ShortcutDeps extends ChromeDeps {
  /** A dialog of the single-dialog set or the report dialog is open (the update dialog aside). */
  dialog_open: boolean;
}

/** The action of a key press, or undefined when the desktop does not handle it. */
export function shortcut_action(event: KeyboardEvent, deps: ShortcutDeps): (() => void) | undefined {
  if (deps.dialog_open) return undefined;
  if (event.key === "F1") return () => deps.open_dialog("help");
  if (!event.ctrlKey || event.altKey) return undefined;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  switch (key) {
    case "j":
      return () => deps.open_dialog(event.shiftKey ? "create" : "join");
    case "n":
      return () => deps.open_dialog("query");
    case "l":
      return () => deps.open_dialog("channels");
    case ",":
      return () => deps.open_dialog("preferences");
    case "Tab":
      return () => deps.next_window(false);
    case "q":
      return () => deps.next_window(true);
    case "F4":
      return () => deps.active_view && deps.close_conversation(deps.active_view);
    case "t":
      return event.shiftKey ? () => deps.arrange_windows("tile") : undefined;
    case "c":
      return event.shiftKey ? () => deps.arrange_windows("cascade") : undefined;
    default:
      return undefined;
  }
}

/** One key listener on the document for the desktop's global shortcuts. */
export function useGlobalShortcuts(deps: ShortcutDeps): void {
  const latest = useLatest(deps);
  useEffect(() => {
    const listener = (event: KeyboardEvent) => {
      const action = shortcut_action(event, latest.current);
      if (!action) return;
      event.preventDefault();
      action();
    };
    document.addEventListener("keydown", listener);
    return () => document.removeEventListener("keydown", listener);
  }, [latest]);
}
