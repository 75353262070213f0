import { useCallback, useEffect, useMemo, useReducer, useRef } from "react";
import type { Preferences, Snapshot, View } from "../bridge/types";
import type { ContextMenuRequest } from "../shared/context_menu";
import type { DialogName } from "../shared/dialog_name";
import type { RunCommand } from "../shared/run_command";
import { view_order } from "../shared/view_order";
import type { Rect } from "../shared/geometry";
import { submit_input as submit_to_session } from "./submit_input";
import {
  activate,
  arrange,
  fallback_view,
  initial_workspace,
  minimize,
  next_window_view,
  pending_query_view,
  place_windows as place,
  resize_workspace,
  set_geometry,
  take_unread as take,
  TILE_REFUSED,
  toggle_maximized,
  type ArrangeKind,
  type WorkspaceState,
} from "./workspace_state";

/** What the workspace reads from and does to the rest of `Desktop`, always at the time of use. */
export interface WorkspaceHost {
  snapshot(): Snapshot | undefined;
  preferences(): Preferences;
  set_preferences(update: (previous: Preferences) => Preferences): void;
  /** A dialog of the single-dialog set is open. */
  dialog_open(): boolean;
  run_command: RunCommand;
  set_banner(text: string): void;
  open_dialog(name: DialogName): void;
  join_channel(name: string, from_dialog: boolean): Promise<boolean>;
}

export interface Workspace {
  state: WorkspaceState;
  /** The number of activations so far, counted up to this moment (not to the last render). */
  activation_count(): number;
  activate_view(id: string, focus?: boolean): void;
  /** A press inside a window that is not the active one activates it, without the focus. */
  select_view(id: string): void;
  focus_composer(id: string): void;
  update_geometry(id: string, rect: Rect): void;
  toggle_maximize(id: string): void;
  minimize_view(id: string): void;
  close_conversation(view: View): void;
  arrange_windows(kind: ArrangeKind): void;
  next_window(queries_only?: boolean): void;
  submit_input(text: string, view?: View): Promise<boolean>;
  set_draft(id: string, text: string): void;
  open_context_menu(request: ContextMenuRequest): void;
  close_context_menu(): void;
  /** The workspace element, whose content size the windows follow. */
  attach_workspace(element: HTMLElement | null): void;
  /** Per-snapshot steps, in the order `Desktop` runs them. */
  place_windows(snapshot: Snapshot): void;
  take_unread(snapshot: Snapshot): void;
  resolve_pending_query(snapshot: Snapshot): void;
  fall_back_active(snapshot: Snapshot): void;
}

function page_has_attention(): { focused: boolean; hidden: boolean } {
  return { focused: document.hasFocus(), hidden: document.visibilityState === "hidden" };
}

function is_rendered(id: string): boolean {
  const panel = document.getElementById(`panel-${id}`);
  return panel !== null && panel.getClientRects().length > 0;
}

/**
 * The workspace state of `Desktop` and its operations. The state is held in a reference so that
 * operations in the same turn compose; each change renders once more.
 */
export function use_workspace(host: WorkspaceHost): Workspace {
  const ref = useRef<WorkspaceState>(initial_workspace);
  const host_ref = useRef(host);
  host_ref.current = host;
  const element = useRef<HTMLElement | null>(null);
  const observer = useRef<ResizeObserver | null>(null);
  const [, render] = useReducer((count: number) => count + 1, 0);

  const update = useCallback((change: (state: WorkspaceState) => WorkspaceState) => {
    const next = change(ref.current);
    if (next === ref.current) return;
    ref.current = next;
    render();
  }, []);

  const order = useCallback(() => view_order(host_ref.current.snapshot()), []);

  const focus_composer = useCallback((id: string) => {
    requestAnimationFrame(() => {
      document.getElementById(`input-${id}`)?.focus({ preventScroll: true });
    });
  }, []);

  const activate_view = useCallback(
    (id: string, focus = true) => {
      update((state) => activate(state, id));
      if (focus) focus_composer(id);
    },
    [update, focus_composer],
  );

  const select_view = useCallback(
    (id: string) => {
      if (ref.current.active_view !== id) activate_view(id, false);
    },
    [activate_view],
  );

  const update_geometry = useCallback(
    (id: string, rect: Rect) => update((state) => set_geometry(state, id, rect)),
    [update],
  );

  const toggle_maximize = useCallback(
    (id: string) => update((state) => toggle_maximized(state, id)),
    [update],
  );

  const minimize_view = useCallback(
    (id: string) => {
      const result = minimize(ref.current, id, order());
      update(() => result.state);
      if (result.activate !== undefined) activate_view(result.activate, true);
    },
    [update, order, activate_view],
  );

  const close_conversation = useCallback((view: View) => {
    if (view.kind === "status") return;
    void host_ref.current.run_command("close_view", { viewId: view.id });
  }, []);

  const arrange_windows = useCallback(
    (kind: ArrangeKind) => {
      const arranged = arrange(ref.current, kind, order());
      if (!arranged) {
        host_ref.current.set_banner(TILE_REFUSED);
        return;
      }
      const arrangement = kind === "maximized" ? "maximized" : "floating";
      host_ref.current.set_preferences((previous) =>
        previous.arrangement === arrangement ? previous : { ...previous, arrangement },
      );
      update(() => arranged);
    },
    [update, order],
  );

  const next_window = useCallback(
    (queries_only = false) => {
      const target = next_window_view(ref.current, order(), queries_only);
      if (target) activate_view(target.id, true);
    },
    [order, activate_view],
  );

  const submit_input = useCallback(
    (text: string, view?: View) => {
      const shown = host_ref.current.snapshot();
      const target = view ?? order().find((candidate) => candidate.id === ref.current.active_view);
      return submit_to_session(text, target, {
        snapshot: shown,
        open_dialog: (name) => host_ref.current.open_dialog(name),
        run_command: host_ref.current.run_command,
        set_banner: (banner) => host_ref.current.set_banner(banner),
        set_pending_query: (pending) => update((state) => ({ ...state, pending_query: pending })),
        join_channel: (name, from_dialog) => host_ref.current.join_channel(name, from_dialog),
      });
    },
    [order, update],
  );

  const set_draft = useCallback(
    (id: string, text: string) =>
      update((state) =>
        state.drafts[id] === text ? state : { ...state, drafts: { ...state.drafts, [id]: text } },
      ),
    [update],
  );

  const open_context_menu = useCallback(
    (request: ContextMenuRequest) => update((state) => ({ ...state, context_menu: request })),
    [update],
  );

  const close_context_menu = useCallback(
    () => update((state) => (state.context_menu ? { ...state, context_menu: null } : state)),
    [update],
  );

  const attach_workspace = useCallback(
    (node: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      element.current = node;
      if (!node || typeof ResizeObserver === "undefined") return;
      observer.current = new ResizeObserver((entries) => {
        const box = entries.at(-1)?.contentRect;
        if (box) update((state) => resize_workspace(state, { width: box.width, height: box.height }));
      });
      observer.current.observe(node);
    },
    [update],
  );

  const place_windows = useCallback(
    (snapshot: Snapshot) => {
      const preferences = host_ref.current.preferences();
      const node = element.current;
      update((state) => {
        const views = Object.values(snapshot.views);
        // Reading the element's size forces a layout: only a new window needs it.
        const placing = views.some((view) => !state.geometries[view.id]);
        const measured = placing && node && node.clientWidth > 0 && node.clientHeight > 0;
        const size = measured
          ? { width: node.clientWidth, height: node.clientHeight }
          : state.workspace_size;
        return place(state, {
          views,
          mapping: snapshot.mapping,
          layouts: preferences.layouts,
          arrangement: preferences.arrangement,
          size,
        });
      });
    },
    [update],
  );

  const take_unread = useCallback(
    (snapshot: Snapshot) => {
      const attention = { ...page_has_attention(), dialog_open: host_ref.current.dialog_open() };
      const before = ref.current;
      const views = Object.values(snapshot.views);
      const next = take(before, views, snapshot.nickname, snapshot.mapping, attention);
      if (next === before) return;
      ref.current = next;
      // Nothing on screen shows the seen-line marks, which move with every new line: only a
      // change of the counts or mention flags renders again.
      if (next.unread !== before.unread || next.mentions !== before.mentions) render();
    },
    [],
  );

  const resolve_pending_query = useCallback(
    (snapshot: Snapshot) => {
      const view = pending_query_view(
        ref.current.pending_query,
        Object.values(snapshot.views),
        snapshot.mapping,
      );
      if (!view) return;
      update((state) => ({ ...state, pending_query: null }));
      activate_view(view.id, true);
    },
    [update, activate_view],
  );

  const fall_back_active = useCallback(
    (snapshot: Snapshot) => {
      const view = fallback_view(ref.current, Object.values(snapshot.views));
      if (view) activate_view(view.id, false);
    },
    [activate_view],
  );

  // Focus return: coming back to the page reads the active conversation, unless a dialog is up.
  useEffect(() => {
    const returned = () => {
      const { focused, hidden } = page_has_attention();
      const id = ref.current.active_view;
      if (!focused || hidden || document.querySelector("dialog[open]") || !is_rendered(id)) return;
      update((state) =>
        state.unread[state.active_view] || state.mentions[state.active_view]
          ? {
              ...state,
              unread: { ...state.unread, [id]: 0 },
              mentions: { ...state.mentions, [id]: false },
            }
          : state,
      );
    };
    window.addEventListener("focus", returned);
    document.addEventListener("visibilitychange", returned);
    return () => {
      window.removeEventListener("focus", returned);
      document.removeEventListener("visibilitychange", returned);
    };
  }, [update]);

  useEffect(() => () => observer.current?.disconnect(), []);

  const activation_count = useCallback(() => ref.current.activation_count, []);
  const state = ref.current;
  return useMemo(
    () => ({
      state,
      activation_count,
      activate_view,
      select_view,
      focus_composer,
      update_geometry,
      toggle_maximize,
      minimize_view,
      close_conversation,
      arrange_windows,
      next_window,
      submit_input,
      set_draft,
      open_context_menu,
      close_context_menu,
      attach_workspace,
      place_windows,
      take_unread,
      resolve_pending_query,
      fall_back_active,
    }),
    [
      state,
      activation_count,
      activate_view,
      select_view,
      focus_composer,
      update_geometry,
      toggle_maximize,
      minimize_view,
      close_conversation,
      arrange_windows,
      next_window,
      submit_input,
      set_draft,
      open_context_menu,
      close_context_menu,
      attach_workspace,
      place_windows,
      take_unread,
      resolve_pending_query,
      fall_back_active,
    ],
  );
}
