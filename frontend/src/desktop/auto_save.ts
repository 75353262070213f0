import { useEffect, useRef } from "react";
import { invoke_command } from "../bridge/commands";
import { reason_text } from "../bridge/shell";
import type { CaseMapping, Layout, Preferences, View } from "../bridge/types";
import { layout_key, layout_of, merge_layouts, type WindowGeometry } from "../shared/layouts";

/** Changes are coalesced for this long, so a window drag writes once after it ends. */
export const AUTO_SAVE_DELAY_MS = 450;

/** The layouts of the open windows, in view order; archives are not kept. */
export function current_layouts(
  views: View[],
  geometries: Record<string, WindowGeometry>,
  mapping: CaseMapping | string,
): Layout[] {
  return views.flatMap((view) => {
    const geometry = geometries[view.id];
    if (view.kind === "archive" || !geometry) return [];
    return [{ key: layout_key(view, mapping), ...layout_of(geometry) }];
  });
}

export interface AutoSaveInput {
  loaded: boolean;
  preferences: Preferences;
  geometries: Record<string, WindowGeometry>;
  /** Read when the timer fires: the views in view order and the snapshot's mapping. */
  views: () => { views: View[]; mapping: CaseMapping | string };
  saved_layouts: () => Layout[];
  set_saved_layouts: (layouts: Layout[]) => void;
  set_banner: (text: string) => void;
}

/**
 * Saves the preferences 450 ms after the last change of the preferences, of any window geometry or
 * of the loaded flag, once loaded. Saves are not awaited; the native store serialises them.
 */
export function use_auto_save(input: AutoSaveInput): void {
  const latest = useRef(input);
  latest.current = input;
  const { loaded, preferences, geometries } = input;
  useEffect(() => {
    if (!loaded) return undefined;
    const timer = setTimeout(() => {
      const now = latest.current;
      const { views, mapping } = now.views();
      const layouts = merge_layouts(
        now.saved_layouts(),
        current_layouts(views, now.geometries, mapping),
      );
      now.set_saved_layouts(layouts);
      invoke_command("save_preferences", { preferences: { ...now.preferences, layouts } }).catch(
        (reason: unknown) =>
          latest.current.set_banner(`Preferences could not be saved: ${reason_text(reason)}`),
      );
    }, AUTO_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [loaded, preferences, geometries]);
}
