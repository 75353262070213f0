import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";
import type { SnapshotBridgeState } from "../bridge/snapshot_bridge";
import { create_store, type Store } from "../bridge/store";
import type { Snapshot } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { DesktopContext, type DesktopApi } from "../shared/desktop_context";
import type { Workspace } from "../workspace/use_workspace";
import { initial_workspace } from "../workspace/workspace_state";

/** Workspace operations that only record their calls. */
export function fake_workspace(fields: Partial<Workspace> = {}): Workspace {
  return {
    state: initial_workspace,
    activation_count: () => 0,
    activate_view: vi.fn(),
    select_view: vi.fn(),
    focus_composer: vi.fn(),
    update_geometry: vi.fn(),
    toggle_maximize: vi.fn(),
    minimize_view: vi.fn(),
    close_conversation: vi.fn(),
    arrange_windows: vi.fn(),
    next_window: vi.fn(),
    submit_input: vi.fn(async () => true),
    drafts: create_store<Readonly<Record<string, string>>>({}),
    set_draft: vi.fn(),
    open_context_menu: vi.fn(),
    close_context_menu: vi.fn(),
    attach_workspace: vi.fn(),
    place_windows: vi.fn(),
    take_unread: vi.fn(),
    resolve_pending_query: vi.fn(),
    fall_back_active: vi.fn(),
    ...fields,
  };
}

/** The bridge's drawn state showing `snapshot`, for a context's `drawn`. */
export function drawn_store(snapshot?: Snapshot): Store<SnapshotBridgeState> {
  return create_store<SnapshotBridgeState>({ snapshot, bridgeError: "" });
}

/** A `Desktop` context whose operations are recorded, for rendering one component inside it. */
export function fake_desktop(fields: Partial<DesktopApi> = {}): DesktopApi {
  return {
    drawn: drawn_store(),
    bridge_error: "",
    app_version: "",
    ready: false,
    active: false,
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
    submit_input: vi.fn(async () => true),
    prepare_report: vi.fn(),
    ...fields,
  };
}

export function render_in_desktop(ui: ReactElement, fields: Partial<DesktopApi> = {}) {
  const api = fake_desktop(fields);
  const result = render(<DesktopContext.Provider value={api}>{ui}</DesktopContext.Provider>);
  return { api, ...result };
}
