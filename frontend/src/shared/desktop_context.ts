import { createContext, useContext, type Dispatch, type SetStateAction } from "react";
import type { SnapshotBridgeState } from "../bridge/snapshot_bridge";
import { useSelected, type Store } from "../bridge/store";
import type { Layout, Line, Preferences, Snapshot, View } from "../bridge/types";
import type { DialogName } from "./dialog_name";
import type { RunCommand } from "./run_command";

/**
 * The root state and operations of `Desktop`, as the components inside it read them. It changes
 * only when one of its parts does: the snapshot, new with nearly every message, is read through
 * `useDrawnSnapshot` for the parts that a reader shows.
 */
export interface DesktopApi {
  /** The bridge's drawn state; `get` gives the snapshot on screen to an event handler. */
  drawn: Store<SnapshotBridgeState>;
  bridge_error: string;
  app_version: string;
  /** A snapshot is adopted and its status is "ready". */
  ready: boolean;
  /** A snapshot is adopted and its status is not "offline". */
  active: boolean;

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

const whole = (state: SnapshotBridgeState) => state.snapshot;

/**
 * The drawn snapshot for rendering; the component renders again only when `equal` tells the new
 * one from the one it shows, so a snapshot that changes none of the parts it compares renders
 * nothing. `equal` must keep its identity.
 */
export function useDrawnSnapshot(
  equal: (before: Snapshot | undefined, after: Snapshot | undefined) => boolean,
): Snapshot | undefined {
  return useSelected(useDesktop().drawn, whole, equal);
}
