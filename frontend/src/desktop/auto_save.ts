import { useEffect, useRef } from "react";
import { invoke_command } from "../bridge/commands";
import { reason_text } from "../bridge/shell";
import type { CaseMapping, Layout, Preferences, View } from "../bridge/types";
import type { Rect } from "../shared/geometry";
import {
  layout_key,
  layout_of,
  merge_layouts,
  storable_layout,
  type WindowGeometry,
} from "../shared/layouts";

/** Changes are coalesced for this long, so a window drag writes once after it ends. */
export const AUTO_SAVE_DELAY_MS = 450;

/**
 * The layouts of the open windows, in view order, each within the stored ranges; no archives. A
 * window that the workspace shows smaller or moved in keeps the rectangle the user gave it.
 */
export function current_layouts(
  views: View[],
  geometries: Record<string, WindowGeometry>,
  mapping: CaseMapping,
  given_rects: Record<string, Rect> = {},
): Layout[] {
  return views.flatMap((view) => {
    const geometry = geometries[view.id];
    if (view.kind === "archive" || !geometry) return [];
    const given = given_rects[view.id];
    const layout = storable_layout({
      key: layout_key(view, mapping),
      ...layout_of(given ? { ...geometry, ...given } : geometry),
    });
    return layout ? [layout] : [];
  });
}

export interface AutoSaveInput {
  loaded: boolean;
  preferences: Preferences;
  geometries: Record<string, WindowGeometry>;
  /** The rectangles the user gave the windows that the workspace shows otherwise. */
  given_rects: Record<string, Rect>;
  /** Read when the timer fires (as are the functions below): the views in view order and the mapping. */
  views: () => { views: View[]; mapping: CaseMapping };
  saved_layouts: () => Layout[];
  set_saved_layouts: (layouts: Layout[]) => void;
  set_banner: (text: string) => void;
}

/**
 * Saves the preferences 450 ms after the last change of the preferences, of any window geometry or
 * of the loaded flag, once loaded. Saves are not awaited; the native store serialises them. The
 * merged layouts become the saved ones only when their save is accepted, so a refused save never
 * comes back in the next one, nor in the Preferences dialog's Apply.
 */
export function useAutoSave(input: AutoSaveInput): void {
  const { loaded, preferences, geometries, given_rects } = input;
  // The number of saves sent, and of the last one accepted: an older answer changes nothing.
  const saves = useRef({ sent: 0, accepted: 0 });
  useEffect(() => {
    if (!loaded) return undefined;
    // The timer is set again after every change of what it saves, so what it holds is current.
    const timer = setTimeout(() => {
      const { views, mapping } = input.views();
      const layouts = merge_layouts(
        input.saved_layouts(),
        current_layouts(views, geometries, mapping, given_rects),
      );
      const count = (saves.current.sent += 1);
      invoke_command("save_preferences", { preferences: { ...preferences, layouts } }).then(
        () => {
          if (count < saves.current.accepted) return;
          saves.current.accepted = count;
          input.set_saved_layouts(layouts);
        },
        (reason: unknown) => input.set_banner(`Preferences could not be saved: ${reason_text(reason)}`),
      );
    }, AUTO_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // The input's readers are called when the timer fires; only these values restart it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, preferences, geometries, given_rects]);
}
