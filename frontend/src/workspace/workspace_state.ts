import type { Arrangement, CaseMapping, Layout, View } from "../bridge/types";
import type { ContextMenuRequest } from "../shared/context_menu";
import { fold_nick } from "../shared/fold_nick";
import { clamp_rect, tile_grid, type Rect } from "../shared/geometry";
import { layout_key, type WindowGeometry } from "../shared/layouts";
import { count_unread } from "../shared/mentions";
import type { PendingQuery } from "./submit_input";

export interface Size {
  width: number;
  height: number;
}

/** The workspace part of `Desktop`'s state. */
export interface WorkspaceState {
  /** The windows as shown: each kept inside the workspace. */
  geometries: Record<string, WindowGeometry>;
  /**
   * The rectangle that the user gave a window (by moving, resizing, tiling or cascading it, or in
   * a saved layout), for each window that the workspace shows smaller or moved in; it comes back
   * when the workspace is large enough again.
   */
  given_rects: Record<string, Rect>;
  active_view: string;
  unread: Record<string, number>;
  mentions: Record<string, boolean>;
  /** The id of the last line already taken into account by the unread count. */
  seen_lines: Record<string, number>;
  /**
   * A snapshot's lines were counted: the views there are then are those that the page found at its
   * start, whose lines count as read; a view that comes later opened while the page runs, and its
   * first lines count like any later line.
   */
  lines_counted: boolean;
  z_counter: number;
  activation_count: number;
  workspace_size: Size;
  pending_query: PendingQuery | null;
  context_menu: ContextMenuRequest | null;
  /** The view whose input line takes the focus once it is shown and no dialog is open. */
  focus_wanted: string | null;
  /**
   * How the user last arranged every window, while that still holds: a window moved or resized by
   * hand, opened or closed ends it.
   */
  arranged: ArrangeKind | null;
}

export const initial_workspace: WorkspaceState = {
  geometries: {},
  given_rects: {},
  active_view: "status",
  unread: {},
  mentions: {},
  seen_lines: {},
  lines_counted: false,
  z_counter: 1,
  activation_count: 0,
  workspace_size: { width: 950, height: 480 },
  pending_query: null,
  context_menu: null,
  focus_wanted: null,
  arranged: null,
};

export type ArrangeKind = "tile" | "cascade" | "maximized";

export const TILE_REFUSED = "Enlarge the desktop to tile these windows, or use Cascade.";

const rect_of = ({ x, y, width, height }: Rect): Rect => ({ x, y, width, height });

const same_rect = (a: Rect, b: Rect) =>
  a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/**
 * The window shown inside a width × height workspace from the rectangle the user gave it, and
 * that rectangle when the shown one differs from it.
 */
function fit(geometry: WindowGeometry, given: Rect, size: Size): { shown: WindowGeometry; given?: Rect } {
  const shown = clamp_rect({ ...geometry, ...rect_of(given) }, size.width, size.height);
  return same_rect(shown, given) ? { shown } : { shown, given: rect_of(given) };
}

/** Raises the window: one more than every number given so far. */
function raise(state: WorkspaceState, id: string, patch: Partial<WindowGeometry> = {}): WorkspaceState {
  const geometry = state.geometries[id];
  if (!geometry) return state;
  const z = state.z_counter + 1;
  return {
    ...state,
    z_counter: z,
    geometries: { ...state.geometries, [id]: { ...geometry, ...patch, z } },
  };
}

/**
 * The view becomes active, read, raised and restored; its input line is to take the focus when
 * asked, and an earlier request for the focus goes either way.
 */
export function activate(state: WorkspaceState, id: string, focus = false): WorkspaceState {
  const next: WorkspaceState = {
    ...state,
    activation_count: state.activation_count + 1,
    active_view: id,
    focus_wanted: focus ? id : null,
    unread: { ...state.unread, [id]: 0 },
    mentions: { ...state.mentions, [id]: false },
  };
  const geometry = state.geometries[id];
  if (!geometry) return next;
  const mode = geometry.mode === "minimized" ? geometry.restore : geometry.mode;
  // A maximized window hands its place over: the next one fills the workspace in its stead, and it
  // goes back to its own rectangle behind, rather than framing the next one at its smaller size.
  const before = state.geometries[state.active_view];
  if (id !== state.active_view && before?.mode === "maximized" && mode === "normal") {
    const handed = { ...next, geometries: { ...next.geometries, [state.active_view]: { ...before, mode } } };
    return raise(handed, id, { mode: "maximized" });
  }
  return raise(next, id, { mode });
}

export interface Placement {
  /** The snapshot's views, in the order of its `views` object. */
  views: View[];
  mapping: CaseMapping;
  layouts: Layout[];
  arrangement: Arrangement;
  /** The workspace element's client size, or the tracked size while it has none. */
  size: Size;
}

function default_rect(kind: View["kind"], s: number, size: Size): Rect {
  const step = (s % 6) * 24;
  const width = Math.min(
    kind === "channel" ? 960 : kind === "query" ? 560 : 540,
    Math.max(280, size.width - 56),
  );
  const height = Math.min(
    kind === "channel" ? Math.max(180, size.height - 48) : kind === "query" ? 360 : 300,
    size.height,
  );
  return { x: 18 + step, y: 14 + step, width, height };
}

/** Windows for new views, from their saved layout or the default place; gone views lose theirs. */
export function place_windows(state: WorkspaceState, placement: Placement): WorkspaceState {
  const { views, mapping, layouts, arrangement, size } = placement;
  let geometries = state.geometries;
  let given_rects = state.given_rects;
  let z_counter = state.z_counter;
  let changed = false;
  for (const view of views) {
    if (geometries[view.id]) continue;
    if (!changed) {
      geometries = { ...geometries };
      given_rects = { ...given_rects };
    }
    changed = true;
    const key = layout_key(view, mapping);
    const saved = layouts.find((layout) => layout.key === key);
    const count = Object.keys(geometries).length;
    const rect = saved ?? {
      ...default_rect(view.kind, count, size),
      mode: arrangement === "maximized" ? ("maximized" as const) : ("normal" as const),
    };
    z_counter += 1;
    const placed = fit({ ...rect, z: z_counter, restore: "normal" as const }, rect, size);
    geometries[view.id] = placed.shown;
    if (placed.given) given_rects[view.id] = placed.given;
  }
  const present = new Set(views.map((view) => view.id));
  for (const id of Object.keys(geometries)) {
    if (present.has(id)) continue;
    if (!changed) {
      geometries = { ...geometries };
      given_rects = { ...given_rects };
    }
    changed = true;
    delete geometries[id];
    delete given_rects[id];
  }
  return changed ? { ...state, geometries, given_rects, z_counter, arranged: null } : state;
}

export interface Attention {
  /** The page's window has the keyboard focus. */
  focused: boolean;
  hidden: boolean;
  /** A dialog of the single-dialog set is open. */
  dialog_open: boolean;
}

/** Adds the lines that arrived unseen to the unread counts; every view's seen line moves on. */
export function take_unread(
  state: WorkspaceState,
  views: View[],
  nickname: string,
  mapping: CaseMapping,
  attention: Attention,
): WorkspaceState {
  let { unread, mentions, seen_lines } = state;
  const away = !attention.focused || attention.hidden || attention.dialog_open;
  for (const view of views) {
    const seen = seen_lines[view.id];
    const result = count_unread(view.lines, seen ?? (state.lines_counted ? 0 : undefined), nickname, mapping);
    if (result.count > 0) {
      const unattended =
        away || view.id !== state.active_view || state.geometries[view.id]?.mode === "minimized";
      if (unattended) {
        if (unread === state.unread) unread = { ...unread };
        unread[view.id] = (unread[view.id] ?? 0) + result.count;
        if (view.kind === "channel" && result.mentioned && !mentions[view.id]) {
          if (mentions === state.mentions) mentions = { ...mentions };
          mentions[view.id] = true;
        }
      }
    }
    if (seen !== result.lastId) {
      if (seen_lines === state.seen_lines) seen_lines = { ...seen_lines };
      seen_lines[view.id] = result.lastId;
    }
  }
  if (
    unread === state.unread &&
    mentions === state.mentions &&
    seen_lines === state.seen_lines &&
    state.lines_counted
  ) {
    return state;
  }
  return { ...state, unread, mentions, seen_lines, lines_counted: true };
}

/** The view that a pending private conversation waits for, once the snapshot holds it. */
export function pending_query_view(
  pending: PendingQuery | null,
  views: View[],
  mapping: CaseMapping,
): View | undefined {
  if (!pending) return undefined;
  const folded = fold_nick(pending.name, mapping);
  return views.find((view) => view.kind === pending.kind && fold_nick(view.name, mapping) === folded);
}

/** Another view to activate when the active one is gone: the first of the snapshot's views. */
export function fallback_view(state: WorkspaceState, views: View[]): View | undefined {
  if (views.some((view) => view.id === state.active_view)) return undefined;
  return views[0];
}

/**
 * Every window shown inside a workspace of the new size, from the rectangle the user gave it: a
 * smaller workspace changes only what is shown, and a larger one shows the given rectangle again.
 */
export function resize_workspace(state: WorkspaceState, size: Size): WorkspaceState {
  const { width, height } = state.workspace_size;
  if (width === size.width && height === size.height) return state;
  const geometries: Record<string, WindowGeometry> = {};
  const given_rects: Record<string, Rect> = {};
  for (const [id, geometry] of Object.entries(state.geometries)) {
    const fitted = fit(geometry, state.given_rects[id] ?? geometry, size);
    geometries[id] = fitted.shown;
    if (fitted.given) given_rects[id] = fitted.given;
  }
  return { ...state, workspace_size: size, geometries, given_rects };
}

/** The rectangle the user gave each window: the shown one unless the workspace holds it smaller. */
export function given_rect(
  state: Pick<WorkspaceState, "geometries" | "given_rects">,
  id: string,
): Rect | undefined {
  const geometry = state.geometries[id];
  if (!geometry) return undefined;
  return state.given_rects[id] ?? rect_of(geometry);
}

/** Without the window's given rectangle: what the user does now is what it has. */
function without_given(given_rects: Record<string, Rect>, id: string): Record<string, Rect> {
  if (!(id in given_rects)) return given_rects;
  const rest = { ...given_rects };
  delete rest[id];
  return rest;
}

export function set_geometry(state: WorkspaceState, id: string, rect: Rect): WorkspaceState {
  const geometry = state.geometries[id];
  if (!geometry) return state;
  const { width, height } = state.workspace_size;
  const { x, y, width: w, height: h } = clamp_rect(rect, width, height);
  if (geometry.x === x && geometry.y === y && geometry.width === w && geometry.height === h) {
    return state;
  }
  return {
    ...state,
    geometries: { ...state.geometries, [id]: { ...geometry, x, y, width: w, height: h } },
    given_rects: without_given(state.given_rects, id),
    arranged: null,
  };
}

export function toggle_maximized(state: WorkspaceState, id: string): WorkspaceState {
  const geometry = state.geometries[id];
  if (!geometry) return state;
  const mode = geometry.mode === "maximized" ? "normal" : "maximized";
  return { ...raise(state, id, { mode }), active_view: id };
}

/** Minimizes the window; answers the view to activate (with focus) in place of the active one. */
export function minimize(
  state: WorkspaceState,
  id: string,
  order: View[],
): { state: WorkspaceState; activate?: string } {
  const geometry = state.geometries[id];
  let next = state;
  if (geometry) {
    const restore = geometry.mode === "maximized" ? "maximized" : "normal";
    next = {
      ...state,
      geometries: { ...state.geometries, [id]: { ...geometry, mode: "minimized", restore } },
    };
  }
  if (id !== state.active_view) return { state: next };
  const other = order.find((view) => {
    const window = next.geometries[view.id];
    return view.id !== id && window !== undefined && window.mode !== "minimized";
  });
  return other ? { state: next, activate: other.id } : { state: next };
}

function arranged_rect(
  kind: ArrangeKind,
  view: View,
  i: number,
  size: Size,
  grid: { cols: number; rows: number },
) {
  const { width: W, height: H } = size;
  if (kind === "tile") {
    const { cols, rows } = grid;
    return {
      x: ((i % cols) * W) / cols,
      y: (Math.floor(i / cols) * H) / rows,
      width: W / cols,
      height: H / rows,
      mode: "normal" as const,
    };
  }
  if (kind === "maximized") return { x: 0, y: 0, width: W, height: H, mode: "maximized" as const };
  const step = (i % 6) * 26;
  const [width, height] =
    view.kind === "channel"
      ? [Math.max(420, W - 150), Math.max(260, H - 90)]
      : view.kind === "query"
        ? [Math.min(560, W - 80), Math.min(360, H - 70)]
        : [Math.min(540, W - 80), Math.min(300, H - 70)];
  return { x: step, y: step, width, height, mode: "normal" as const };
}

/** Every window tiled, cascaded or maximized in view order; none when tiling does not fit. */
export function arrange(state: WorkspaceState, kind: ArrangeKind, order: View[]): WorkspaceState | null {
  const size = state.workspace_size;
  const grid = tile_grid(order.length, size.width, size.height);
  if (kind === "tile" && !grid) return null;
  const geometries = { ...state.geometries };
  let given_rects = state.given_rects;
  let z_counter = state.z_counter;
  order.forEach((view, i) => {
    if (!geometries[view.id]) return;
    given_rects = without_given(given_rects, view.id);
    z_counter += 1;
    const rect = arranged_rect(kind, view, i, size, grid ?? { cols: 1, rows: 1 });
    geometries[view.id] = clamp_rect(
      { ...rect, z: z_counter, restore: "normal" as const },
      size.width,
      size.height,
    );
  });
  return raise({ ...state, geometries, given_rects, z_counter, arranged: kind }, state.active_view);
}

/**
 * The workspace resized by the page's own chrome (a banner, a look): windows the user arranged
 * are arranged again for the new size, each keeping its mode and stacking. Tiles that no longer
 * fit are cascaded, so that every title bar stays in view, and tiled again once they fit. Windows
 * not arranged are shown inside it as after a change of the main window's size.
 */
export function relay_workspace(state: WorkspaceState, size: Size, order: View[]): WorkspaceState {
  if (state.arranged === null) return resize_workspace(state, size);
  const { width, height } = state.workspace_size;
  if (width === size.width && height === size.height) return state;
  const grid = tile_grid(order.length, size.width, size.height);
  const kind = state.arranged === "tile" && !grid ? "cascade" : state.arranged;
  const geometries = { ...state.geometries };
  let given_rects = state.given_rects;
  order.forEach((view, i) => {
    const geometry = geometries[view.id];
    if (!geometry) return;
    given_rects = without_given(given_rects, view.id);
    const rect = rect_of(arranged_rect(kind, view, i, size, grid ?? { cols: 1, rows: 1 }));
    geometries[view.id] = clamp_rect({ ...geometry, ...rect }, size.width, size.height);
  });
  return { ...state, workspace_size: size, geometries, given_rects };
}

/** The view after the active one among the candidates, wrapping; the first when it is none of them. */
export function next_window_view(
  state: WorkspaceState,
  order: View[],
  queries_only: boolean,
): View | undefined {
  const candidates = queries_only ? order.filter((view) => view.kind === "query") : order;
  const at = candidates.findIndex((view) => view.id === state.active_view);
  return candidates[(at + 1) % candidates.length];
}

/** Whether a window in front of it hides the whole of the window, which is shown as it was. */
export function is_covered(state: WorkspaceState, id: string): boolean {
  const geometry = state.geometries[id];
  if (!geometry || geometry.mode !== "normal") return false;
  return Object.entries(state.geometries).some(
    ([other, front]) =>
      other !== id &&
      front.mode === "normal" &&
      front.z > geometry.z &&
      front.x <= geometry.x &&
      front.y <= geometry.y &&
      front.x + front.width >= geometry.x + geometry.width &&
      front.y + front.height >= geometry.y + geometry.height,
  );
}

export function is_visible(state: WorkspaceState, id: string): boolean {
  const geometry = state.geometries[id];
  if (!geometry || geometry.mode === "minimized") return false;
  const active = state.geometries[state.active_view];
  return active?.mode !== "maximized" || id === state.active_view;
}
