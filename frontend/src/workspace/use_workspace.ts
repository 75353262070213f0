import { useEffect, useMemo } from "react";
import type { Preferences, Snapshot, View } from "../bridge/types";
import type { ContextMenuRequest } from "../shared/context_menu";
import type { DialogName } from "../shared/dialog_name";
import type { RunCommand } from "../shared/run_command";
import { create_store, useStore, type Store } from "../bridge/store";
import { view_order } from "../shared/view_order";
import type { Drafts } from "../chat/Composer";
import type { Rect } from "../shared/geometry";
import { submit_input as submit_to_session } from "./submit_input";
import { watch_caret_rest, type CaretRest } from "./caret_rest";
import {
  activate,
  arrange,
  fallback_view,
  initial_workspace,
  is_visible,
  minimize,
  next_window_view,
  pending_query_view,
  place_windows as place,
  relay_workspace,
  resize_workspace,
  set_geometry,
  take_unread as take,
  TILE_REFUSED,
  toggle_maximized,
  type ArrangeKind,
  type Size,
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
  /** A text, or a function of the text shown now. */
  set_banner(text: string | ((shown: string) => string)): void;
  open_dialog(name: DialogName): void;
  join_channel(name: string, from_dialog: boolean): Promise<boolean>;
}

export interface Workspace {
  state: WorkspaceState;
  /** The number of activations so far, counted up to this moment (not to the last render). */
  activation_count(): number;
  /** Activates the view; with the focus (the default), its input line takes it once shown. */
  activate_view(id: string, focus?: boolean): void;
  /** A press inside a window that is not the active one activates it, without the focus. */
  select_view(id: string): void;
  /** The view's input line is to take the focus once it is shown and no dialog is open. */
  focus_composer(id: string): void;
  update_geometry(id: string, rect: Rect): void;
  toggle_maximize(id: string): void;
  minimize_view(id: string): void;
  close_conversation(view: View): void;
  arrange_windows(kind: ArrangeKind): void;
  next_window(queries_only?: boolean): void;
  submit_input(text: string, view?: View): Promise<boolean>;
  /** Each view's unsent input, kept for the page's life, also after the view is gone. */
  drafts: Drafts;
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

function page_has_attention(rest: CaretRest | null): { focused: boolean; hidden: boolean } {
  return {
    focused: document.hasFocus() || rest?.resting() === true,
    hidden: document.visibilityState === "hidden",
  };
}

/** The element's size now, which forces a layout; null while it has none. */
function measured(node: HTMLElement | null): Size | null {
  if (!node || node.clientWidth <= 0 || node.clientHeight <= 0) return null;
  return { width: node.clientWidth, height: node.clientHeight };
}

/**
 * The keys were with the window of `id`, or went nowhere once it was removed: the window that
 * takes its place is where the user types next.
 */
function keys_were_in(id: string): boolean {
  const focused = document.activeElement;
  if (focused === null || focused === document.body) return true;
  return document.getElementById(`panel-${id}`)?.contains(focused) ?? false;
}

function is_rendered(id: string): boolean {
  const panel = document.getElementById(`panel-${id}`);
  return panel !== null && panel.getClientRects().length > 0;
}

// Nothing on screen shows the seen-line marks, which move with every new line, nor whether lines
// were counted: a change of them alone renders nothing.
function shown_change(before: WorkspaceState, after: WorkspaceState): boolean {
  for (const key of Object.keys(after) as (keyof WorkspaceState)[]) {
    if (key !== "seen_lines" && key !== "lines_counted" && before[key] !== after[key]) return true;
  }
  return false;
}

export interface WorkspaceMachine {
  store: Store<WorkspaceState>;
  operations: Omit<Workspace, "state">;
  /** Gives the focus that an activation asked for, once its window's input line is shown. */
  take_focus(): void;
  /** Listens for the page's focus and visibility; the answer stops listening. */
  attach(): () => void;
}

/**
 * The workspace state of one `Desktop` in one store, so that operations in the same turn compose,
 * and its operations. The host's functions are read at the time of use.
 */
export function create_workspace(host: WorkspaceHost): WorkspaceMachine {
  const store = create_store(initial_workspace, shown_change);
  const update = store.update;
  const drafts: Drafts = create_store<Readonly<Record<string, string>>>({});
  const order = () => view_order(host.snapshot()?.views);
  let element: HTMLElement | null = null;
  let observer: ResizeObserver | null = null;
  let rest: CaretRest | null = null;

  // The focus goes to a window's input line once the line is shown and no modal dialog holds the
  // focus: a dialog that closes gives the focus back to its opener first, and then the
  // conversation that its action opened or activated takes it.
  const focus_composer = (id: string) => update((state) => ({ ...state, focus_wanted: id }));

  const take_focus = () => {
    const id = store.get().focus_wanted;
    if (id === null || document.querySelector("dialog[open]")) return;
    const input = document.getElementById(`input-${id}`);
    if (!input || !is_visible(store.get(), id)) return;
    input.focus({ preventScroll: true });
    update((state) => (state.focus_wanted === id ? { ...state, focus_wanted: null } : state));
  };

  const activate_view = (id: string, focus = true) => update((state) => activate(state, id, focus));

  const submit_input = (text: string, view?: View) => {
    const target = view ?? order().find((candidate) => candidate.id === store.get().active_view);
    return submit_to_session(text, target, {
      snapshot: host.snapshot(),
      open_dialog: (name) => host.open_dialog(name),
      run_command: host.run_command,
      set_banner: (banner) => host.set_banner(banner),
      set_pending_query: (pending) => update((state) => ({ ...state, pending_query: pending })),
      join_channel: (name, from_dialog) => host.join_channel(name, from_dialog),
    });
  };

  // Focus return: coming back to the page reads the active conversation, unless a dialog is up.
  // The shell's return after the caret's rest is none.
  const returned = (event: Event) => {
    if (event.type === "focus" && rest?.take_return()) return;
    const { focused, hidden } = page_has_attention(rest);
    const id = store.get().active_view;
    if (!focused || hidden || document.querySelector("dialog[open]") || !is_rendered(id)) return;
    update((state) =>
      state.unread[id] || state.mentions[id]
        ? {
            ...state,
            unread: { ...state.unread, [id]: 0 },
            mentions: { ...state.mentions, [id]: false },
          }
        : state,
    );
  };

  const operations: Omit<Workspace, "state"> = {
    activation_count: () => store.get().activation_count,
    activate_view,
    select_view: (id) => {
      if (store.get().active_view !== id) activate_view(id, false);
    },
    focus_composer,
    update_geometry: (id, rect) => update((state) => set_geometry(state, id, rect)),
    toggle_maximize: (id) => update((state) => toggle_maximized(state, id)),
    minimize_view: (id) => {
      const result = minimize(store.get(), id, order());
      update(() => result.state);
      if (result.activate !== undefined) activate_view(result.activate, true);
    },
    close_conversation: (view) => {
      if (view.kind === "status") return;
      void host.run_command("close_view", { viewId: view.id });
    },
    arrange_windows: (kind) => {
      // The observer reports a new size only at the next frame; a look or window change just
      // before the press must not leave the windows arranged for the size before it.
      const size = measured(element);
      const current = size ? resize_workspace(store.get(), size) : store.get();
      const arranged = arrange(current, kind, order());
      if (!arranged) {
        host.set_banner(TILE_REFUSED);
        return;
      }
      const arrangement = kind === "maximized" ? "maximized" : "floating";
      host.set_preferences((previous) =>
        previous.arrangement === arrangement ? previous : { ...previous, arrangement },
      );
      update(() => arranged);
      // The refusal of an earlier tile no longer holds; any other text stays.
      host.set_banner((shown) => (shown === TILE_REFUSED ? "" : shown));
    },
    next_window: (queries_only = false) => {
      const target = next_window_view(store.get(), order(), queries_only);
      if (target) activate_view(target.id, true);
    },
    submit_input,
    drafts,
    set_draft: (id, text) => drafts.update((all) => (all[id] === text ? all : { ...all, [id]: text })),
    open_context_menu: (request) => update((state) => ({ ...state, context_menu: request })),
    close_context_menu: () =>
      update((state) => (state.context_menu ? { ...state, context_menu: null } : state)),
    attach_workspace: (node) => {
      observer?.disconnect();
      observer = null;
      element = node;
      if (!node || typeof ResizeObserver === "undefined") return;
      // A new size with the main window's own size unchanged comes from the page's chrome.
      let viewport: Size | null = null;
      observer = new ResizeObserver((entries) => {
        const box = entries.at(-1)?.contentRect;
        if (!box) return;
        const size = { width: box.width, height: box.height };
        const now = { width: window.innerWidth, height: window.innerHeight };
        const chrome = viewport !== null && viewport.width === now.width && viewport.height === now.height;
        viewport = now;
        update((state) => (chrome ? relay_workspace(state, size, order()) : resize_workspace(state, size)));
      });
      observer.observe(node);
    },
    place_windows: (snapshot) => {
      const preferences = host.preferences();
      const node = element;
      update((state) => {
        const views = Object.values(snapshot.views);
        // Reading the element's size forces a layout: only a new window needs it.
        const placing = views.some((view) => !state.geometries[view.id]);
        const size = (placing && measured(node)) || state.workspace_size;
        return place(state, {
          views,
          mapping: snapshot.mapping,
          layouts: preferences.layouts,
          arrangement: preferences.arrangement,
          size,
        });
      });
    },
    take_unread: (snapshot) => {
      const attention = { ...page_has_attention(rest), dialog_open: host.dialog_open() };
      const views = Object.values(snapshot.views);
      update((state) => take(state, views, snapshot.nickname, snapshot.mapping, attention));
    },
    resolve_pending_query: (snapshot) => {
      const view = pending_query_view(
        store.get().pending_query,
        Object.values(snapshot.views),
        snapshot.mapping,
      );
      if (!view) return;
      update((state) => ({ ...state, pending_query: null }));
      activate_view(view.id, true);
    },
    fall_back_active: (snapshot) => {
      const gone = store.get().active_view;
      const view = fallback_view(store.get(), Object.values(snapshot.views));
      if (view) activate_view(view.id, keys_were_in(gone));
    },
  };

  return {
    store,
    operations,
    take_focus,
    attach: () => {
      const watching = watch_caret_rest(window);
      rest = watching;
      window.addEventListener("focus", returned);
      document.addEventListener("visibilitychange", returned);
      return () => {
        watching.detach();
        if (rest === watching) rest = null;
        window.removeEventListener("focus", returned);
        document.removeEventListener("visibilitychange", returned);
      };
    },
  };
}

/**
 * The workspace for rendering: its state, rendering again on every shown change, and its
 * operations. `dialog_open` tells whether a dialog of the page holds the focus.
 */
export function useWorkspace(machine: WorkspaceMachine, dialog_open: boolean): Workspace {
  const state = useStore(machine.store);
  useEffect(() => machine.attach(), [machine]);
  const { focus_wanted, geometries, active_view } = state;
  // A window that is placed, shown or raised, or a dialog that closes, may let the focus in.
  useEffect(() => machine.take_focus(), [machine, focus_wanted, geometries, active_view, dialog_open]);
  return useMemo(() => ({ ...machine.operations, state }), [machine, state]);
}
