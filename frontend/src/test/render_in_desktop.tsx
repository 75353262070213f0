import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";
import { default_preferences } from "../desktop/default_preferences";
import { DesktopContext, type DesktopApi } from "../desktop/desktop_context";

/** A `Desktop` context whose operations are recorded, for rendering one component inside it. */
export function fake_desktop(fields: Partial<DesktopApi> = {}): DesktopApi {
  return {
    snapshot: undefined,
    bridge_error: "",
    app_version: "",
    ready: false,
    active: false,
    view_order: [],
    preferences: default_preferences(),
    set_preferences: vi.fn(),
    preferences_loaded: true,
    saved_layouts: [],
    dialog: null,
    open_dialog: vi.fn(),
    close_dialog: vi.fn(),
    banner: "",
    set_banner: vi.fn(),
    busy: false,
    set_busy: vi.fn(),
    run_command: vi.fn(async () => true),
    reconnect: vi.fn(async () => undefined),
    geometries: {},
    set_geometries: vi.fn(),
    active_view: "status",
    set_active_view: vi.fn(),
    pending_query: null,
    set_pending_query: vi.fn(),
    submit_input: vi.fn(async () => true),
    ...fields,
  };
}

export function render_in_desktop(ui: ReactElement, fields: Partial<DesktopApi> = {}) {
  const api = fake_desktop(fields);
  const result = render(<DesktopContext.Provider value={api}>{ui}</DesktopContext.Provider>);
  return { api, ...result };
}
