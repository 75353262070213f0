import { createContext, useContext, type Dispatch, type SetStateAction } from "react";
import type { Layout, Line, Preferences, Snapshot, View } from "../bridge/types";
import type { DialogName } from "./dialog_name";
import type { RunCommand } from "./run_command";

/** The root state and operations of `Desktop`, as the components inside it read them. */
export interface DesktopApi {
  snapshot: Snapshot | undefined;
  bridge_error: string;
  app_version: string;
  /** A snapshot is adopted and its status is "ready". */
  ready: boolean;
  /** A snapshot is adopted and its status is not "offline". */
  active: boolean;
  /** The snapshot's views, Status first, then by the number of their ids. */
  view_order: View[];

  preferences: Preferences;
  set_preferences: Dispatch<SetStateAction<Preferences>>;
  preferences_loaded: boolean;
  saved_layouts: Layout[];

  dialog: DialogName | null;
  open_dialog: (name: DialogName) => void;
  close_dialog: () => void;
  banner: string;
  set_banner: Dispatch<SetStateAction<string>>;
  busy: boolean;
  set_busy: Dispatch<SetStateAction<boolean>>;
  run_command: RunCommand;
  reconnect: () => Promise<void>;

  /** Typed text to the session, in `view` (the active view by default); true when accepted. */
  submit_input: (text: string, view?: View) => Promise<boolean>;
  /** Opens the report dialog for the view, with the line preselected when one is given. */
  prepare_report: (view: View, line?: Line) => void;
}

export const DesktopContext = createContext<DesktopApi | null>(null);

export function useDesktop(): DesktopApi {
  const api = useContext(DesktopContext);
  if (!api) throw new Error("useDesktop outside Desktop");
  return api;
}
