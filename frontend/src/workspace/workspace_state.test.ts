import type { Layout, View } from "../bridge/types";
import { make_line, make_view } from "../test/fixtures";
import type { WindowGeometry } from "../shared/layouts";
import {
  activate,
  arrange,
  initial_workspace,
  is_covered,
  is_visible,
  minimize,
  next_window_view,
  place_windows,
  given_rect,
  relay_workspace,
  resize_workspace,
  set_geometry,
  take_unread,
  toggle_maximized,
  type Placement,
  type WorkspaceState,
} from "./workspace_state";

const status = make_view("status", "Status");
const fishing = make_view("view-2", "#Fishing");
const bob = make_view("view-3", "bob");
const carol = make_view("view-10", "carol");
const order = [status, fishing, bob, carol];

const placement = (fields: Partial<Placement> = {}): Placement => ({
  views: order,
  mapping: "ascii",
  layouts: [],
  arrangement: "floating",
  size: { width: 1000, height: 600 },
  ...fields,
});

const window_at = (fields: Partial<WindowGeometry> = {}): WindowGeometry => ({
  x: 0,
  y: 0,
  width: 400,
  height: 300,
  mode: "normal",
  z: 1,
  restore: "normal",
  ...fields,
});

function with_windows(modes: Record<string, WindowGeometry["mode"]>, active = "status"): WorkspaceState {
  const geometries = Object.fromEntries(
    Object.entries(modes).map(([id, mode], i) => [id, window_at({ mode, z: i + 2 })]),
  );
  return {
    ...initial_workspace,
    geometries,
    active_view: active,
    z_counter: 10,
    workspace_size: { width: 1000, height: 600 },
  };
}

describe("place_windows", () => {
  it("places new views in cascade steps with sizes by kind, each raised", () => {
    const placed = place_windows(initial_workspace, placement());
    expect(placed.geometries).toEqual({
      status: { x: 18, y: 14, width: 540, height: 300, mode: "normal", z: 2, restore: "normal" },
      "view-2": { x: 42, y: 38, width: 944, height: 552, mode: "normal", z: 3, restore: "normal" },
      "view-3": { x: 66, y: 62, width: 560, height: 360, mode: "normal", z: 4, restore: "normal" },
      "view-10": { x: 90, y: 86, width: 560, height: 360, mode: "normal", z: 5, restore: "normal" },
    });
    expect(placed.z_counter).toBe(5);
  });

  it("takes a saved layout by folded key, with its mode, clamped into the workspace", () => {
    const layouts: Layout[] = [
      { key: "channel:#fishing", x: 900, y: 10, width: 300, height: 200, mode: "minimized" },
    ];
    const placed = place_windows(initial_workspace, placement({ views: [fishing], layouts }));
    expect(placed.geometries["view-2"]).toEqual({ ...layouts[0], x: 700, z: 2, restore: "normal" });
  });

  it("maximizes new windows under the maximized arrangement", () => {
    const placed = place_windows(initial_workspace, placement({ views: [bob], arrangement: "maximized" }));
    expect(placed.geometries["view-3"]?.mode).toBe("maximized");
  });

  it("keeps the same state when nothing was added or removed, and drops gone views", () => {
    const placed = place_windows(initial_workspace, placement());
    expect(place_windows(placed, placement())).toBe(placed);
    const fewer = place_windows(placed, placement({ views: [status, bob] }));
    expect(Object.keys(fewer.geometries)).toEqual(["status", "view-3"]);
  });
});

describe("take_unread", () => {
  const attentive = { focused: true, hidden: false, dialog_open: false };
  const seen = (state: WorkspaceState, views: View[]) => take_unread(state, views, "me", "ascii", attentive);
  const grown = (view: View, ...ids: number[]) => ({
    ...view,
    lines: [...view.lines, ...ids.map((id) => make_line(id, { text: `me: ${id}` }))],
  });

  it("counts nothing for a view that arrives with lines, then its next line", () => {
    const first = seen(initial_workspace, [status, grown(fishing, 1, 2)]);
    expect(first.unread).toEqual({});
    expect(first.seen_lines).toEqual({ status: 0, "view-2": 2 });
    const next = seen(first, [status, grown(fishing, 1, 2, 3)]);
    expect(next.unread).toEqual({ "view-2": 1 });
    expect(next.mentions).toEqual({ "view-2": true });
  });

  // The page's first snapshot, or an earlier one that did not hold bob's conversation yet.
  it.each<[string, View[] | null, Record<string, number>]>([
    ["found at the page's start counts its lines as read", null, {}],
    ["opened while the page runs counts its first lines", [status], { "view-3": 2 }],
  ])("a view %s", (_, earlier, unread) => {
    const start = earlier ? seen(initial_workspace, earlier) : initial_workspace;
    expect(seen(start, [status, grown(bob, 1, 2)]).unread).toEqual(unread);
  });

  it("the attended active view collects nothing, unless a dialog is open, the page is away or it is minimized", () => {
    const start = { ...seen(initial_workspace, [fishing]), active_view: "view-2" };
    const later = [grown(fishing, 5)];
    expect(seen(start, later).unread).toEqual({});
    for (const attention of [
      { ...attentive, dialog_open: true },
      { ...attentive, focused: false },
      { ...attentive, hidden: true },
    ]) {
      expect(take_unread(start, later, "me", "ascii", attention).unread).toEqual({ "view-2": 1 });
    }
    const minimized = { ...start, geometries: { "view-2": window_at({ mode: "minimized" }) } };
    expect(seen(minimized, later).unread).toEqual({ "view-2": 1 });
  });

  it("marks mentions only for channels", () => {
    const start = seen(initial_workspace, [bob]);
    const next = seen(start, [grown(bob, 1)]);
    expect(next.unread).toEqual({ "view-3": 1 });
    expect(next.mentions).toEqual({});
  });

  it("returns the same state when no view changed", () => {
    const start = seen(initial_workspace, order);
    expect(seen(start, order)).toBe(start);
  });
});

describe("window operations", () => {
  it("activation clears the counts, raises and restores a minimized window", () => {
    const state = {
      ...with_windows({ status: "normal", "view-3": "minimized" }),
      unread: { "view-3": 4 },
      mentions: { "view-3": true },
    };
    state.geometries["view-3"] = window_at({ mode: "minimized", restore: "maximized" });
    const active = activate(state, "view-3");
    expect(active).toMatchObject({
      active_view: "view-3",
      activation_count: 1,
      unread: { "view-3": 0 },
      mentions: { "view-3": false },
      z_counter: 11,
    });
    expect(active.geometries["view-3"]).toMatchObject({ mode: "maximized", z: 11 });
  });

  it("minimizing the active window activates the next one that is not minimized", () => {
    const state = with_windows({ status: "minimized", "view-2": "maximized", "view-3": "normal" }, "view-2");
    const result = minimize(state, "view-2", order);
    expect(result.activate).toBe("view-3");
    expect(result.state.geometries["view-2"]).toMatchObject({ mode: "minimized", restore: "maximized" });
  });

  it("minimizing the only shown window leaves it active and shows nothing", () => {
    const state = with_windows({ status: "minimized", "view-2": "normal" }, "view-2");
    const result = minimize(state, "view-2", order);
    expect(result.activate).toBeUndefined();
    expect(["status", "view-2"].filter((id) => is_visible(result.state, id))).toEqual([]);
  });

  it("a maximized active window hides the others; a normal active one shows all that are not minimized", () => {
    const state = with_windows({ status: "normal", "view-2": "normal", "view-3": "minimized" }, "view-2");
    const maximized = toggle_maximized(state, "view-2");
    expect(["status", "view-2", "view-3"].filter((id) => is_visible(maximized, id))).toEqual(["view-2"]);
    // Another window activated takes over the whole workspace; the one before goes back behind it.
    const other = activate(maximized, "status");
    expect(["status", "view-2", "view-3"].filter((id) => is_visible(other, id))).toEqual(["status"]);
    expect(other.geometries.status?.mode).toBe("maximized");
    expect(other.geometries["view-2"]).toMatchObject({ mode: "normal", x: 0, y: 0, width: 400, height: 300 });
    const restored = toggle_maximized(other, "status");
    expect(["status", "view-2", "view-3"].filter((id) => is_visible(restored, id))).toEqual([
      "status",
      "view-2",
    ]);
    expect(toggle_maximized(maximized, "view-2").geometries["view-2"]?.mode).toBe("normal");
  });

  it.each<[string, Record<string, WindowGeometry["mode"]>, string, Record<string, WindowGeometry["mode"]>]>([
    [
      "a minimized window to be restored",
      { "view-2": "maximized", "view-3": "minimized" },
      "view-3",
      {
        "view-2": "normal",
        "view-3": "maximized",
      },
    ],
    [
      "a maximized one",
      { "view-2": "maximized", "view-3": "maximized" },
      "view-3",
      {
        "view-2": "maximized",
        "view-3": "maximized",
      },
    ],
    [
      "from a normal window",
      { "view-2": "normal", "view-3": "normal" },
      "view-3",
      {
        "view-2": "normal",
        "view-3": "normal",
      },
    ],
    [
      "the maximized window itself",
      { "view-2": "maximized", "view-3": "normal" },
      "view-2",
      {
        "view-2": "maximized",
        "view-3": "normal",
      },
    ],
  ])("activating %s after a maximized active one", (_, modes, target, expected) => {
    const state = activate(with_windows(modes, "view-2"), target);
    expect(Object.fromEntries(Object.entries(state.geometries).map(([id, g]) => [id, g.mode]))).toEqual(
      expected,
    );
    expect(state.geometries[target]?.z).toBe(state.z_counter);
  });

  it("a window is covered only by a normal window in front of it that holds the whole of it", () => {
    const covered = (back: Partial<WindowGeometry>, front: Partial<WindowGeometry>) => {
      const state = with_windows({ status: "normal", "view-2": "normal" });
      state.geometries.status = window_at({ z: 1, ...back });
      state.geometries["view-2"] = window_at({ z: 2, ...front });
      return is_covered(state, "status");
    };
    expect(covered({}, {})).toBe(true);
    expect(covered({ x: 10, y: 10, width: 100, height: 100 }, {})).toBe(true);
    expect(covered({ x: 10 }, {})).toBe(false);
    expect(covered({ height: 301 }, {})).toBe(false);
    expect(covered({ z: 3 }, {})).toBe(false);
    expect(covered({}, { mode: "minimized" })).toBe(false);
    expect(covered({ mode: "minimized" }, {})).toBe(false);
  });

  it("the workspace size clamps every window", () => {
    const state = with_windows({ status: "normal" });
    state.geometries.status = window_at({ x: 700, width: 300 });
    const smaller = resize_workspace(state, { width: 800, height: 600 });
    expect(smaller.geometries.status).toMatchObject({ x: 500, width: 300 });
    expect(resize_workspace(smaller, { width: 800, height: 600 })).toBe(smaller);
  });
});

describe("the geometry the user gave", () => {
  const large = { width: 1400, height: 900 };
  const small = { width: 1100, height: 800 };
  // Tiled into two columns at 1400 × 900: the right one is squashed and moved by a smaller workspace.
  const tiled = () => {
    const state = { ...with_windows({ status: "normal", "view-2": "normal" }), workspace_size: large };
    return arrange(state, "tile", [status, fishing])!;
  };

  it("comes back when the workspace is large enough again, and is what the window keeps meanwhile", () => {
    const start = tiled();
    const right = { x: 700, y: 0, width: 700, height: 900 };
    expect(start.geometries["view-2"]).toMatchObject(right);
    const shrunk = resize_workspace(start, small);
    expect(shrunk.geometries["view-2"]).toMatchObject({ x: 400, y: 0, width: 700, height: 800 });
    expect(given_rect(shrunk, "view-2")).toEqual(right);
    const tiny = resize_workspace(shrunk, { width: 300, height: 200 });
    expect(tiny.geometries["view-2"]).toMatchObject({ x: 0, y: 0, width: 300, height: 200 });
    const grown = resize_workspace(tiny, large);
    expect(grown.geometries).toEqual(start.geometries);
    expect(grown.given_rects).toEqual({});
  });

  it.each([
    [
      "moving or resizing it",
      (state: WorkspaceState) => set_geometry(state, "view-2", { x: 10, y: 10, width: 500, height: 300 }),
    ],
    ["tiling", (state: WorkspaceState) => arrange(state, "tile", [status, fishing])!],
    ["cascading", (state: WorkspaceState) => arrange(state, "cascade", [status, fishing])!],
  ])("%s in the smaller workspace gives it a new one", (_, act) => {
    const shrunk = resize_workspace(tiled(), small);
    const done = act(shrunk);
    expect(done.given_rects["view-2"]).toBeUndefined();
    expect(resize_workspace(done, large).geometries["view-2"]).toMatchObject(given_rect(done, "view-2")!);
  });

  it("a saved layout larger than the workspace is shown inside it and kept; a gone view drops it", () => {
    const layouts: Layout[] = [
      { key: "channel:#fishing", x: 700, y: 0, width: 700, height: 900, mode: "normal" },
    ];
    const placed = place_windows(initial_workspace, placement({ views: [status, fishing], layouts }));
    expect(placed.geometries["view-2"]).toMatchObject({ x: 300, width: 700, height: 600 });
    expect(given_rect(placed, "view-2")).toEqual({ x: 700, y: 0, width: 700, height: 900 });
    const grown = resize_workspace({ ...placed, workspace_size: { width: 1000, height: 600 } }, large);
    expect(grown.geometries["view-2"]).toMatchObject({ x: 700, y: 0, width: 700, height: 900 });
    expect(place_windows(placed, placement({ views: [status] })).given_rects).toEqual({});
  });
});

describe("arrange", () => {
  const all = with_windows(
    { status: "minimized", "view-2": "normal", "view-3": "maximized", "view-10": "normal" },
    "view-3",
  );

  it("tiles in view order on the grid and raises the active window last", () => {
    const tiled = arrange(all, "tile", order)!;
    expect(
      Object.values(tiled.geometries).map(({ x, y, width, height, mode }) => [x, y, width, height, mode]),
    ).toEqual([
      [0, 0, 500, 300, "normal"],
      [500, 0, 500, 300, "normal"],
      [0, 300, 500, 300, "normal"],
      [500, 300, 500, 300, "normal"],
    ]);
    expect(tiled.geometries["view-3"]?.z).toBe(tiled.z_counter);
    expect(tiled.z_counter).toBe(all.z_counter + 5);
  });

  it("refuses tiling that does not fit", () => {
    expect(arrange({ ...all, workspace_size: { width: 500, height: 300 } }, "tile", order)).toBeNull();
  });

  it("cascades by kind and maximizes all", () => {
    const cascaded = arrange(all, "cascade", order)!;
    expect(cascaded.geometries.status).toMatchObject({ x: 0, y: 0, width: 540, height: 300 });
    expect(cascaded.geometries["view-2"]).toMatchObject({ x: 26, y: 26, width: 850, height: 510 });
    expect(cascaded.geometries["view-3"]).toMatchObject({ x: 52, y: 52, width: 560, height: 360 });
    const maximized = arrange(all, "maximized", order)!;
    expect(Object.values(maximized.geometries).every((g) => g.mode === "maximized" && g.width === 1000)).toBe(
      true,
    );
  });
});

describe("relay_workspace", () => {
  const six = [status, fishing, bob, carol, make_view("view-11", "#north"), make_view("view-12", "#south")];
  const at = (width: number, height: number, arranged: WorkspaceState["arranged"] = null) => {
    const modes = Object.fromEntries(six.map((view) => [view.id, "normal" as const]));
    return { ...with_windows(modes), workspace_size: { width, height }, arranged };
  };
  const rects = (state: WorkspaceState) =>
    six.map((view) => {
      const { x, y, width, height } = state.geometries[view.id]!;
      return [x, y, width, height];
    });
  const tiled = (width: number, height: number) => arrange(at(width, height), "tile", six)!;

  it.each<[string, WorkspaceState, { width: number; height: number }, WorkspaceState]>([
    [
      "a banner shrinks a tiled workspace: tiles again, none overlaps",
      tiled(1100, 700),
      { width: 1100, height: 670 },
      tiled(1100, 670),
    ],
    [
      "the banner goes after a tile made under it: no band stays",
      tiled(1100, 670),
      { width: 1100, height: 700 },
      tiled(1100, 700),
    ],
    ["another look grows the workspace", tiled(1000, 600), { width: 1130, height: 680 }, tiled(1130, 680)],
    ["another look shrinks it", tiled(1130, 680), { width: 1000, height: 600 }, tiled(1000, 600)],
    [
      "cascaded windows cascade again",
      arrange(at(1000, 600), "cascade", six)!,
      { width: 1100, height: 700 },
      arrange(at(1100, 700), "cascade", six)!,
    ],
  ])("%s", (_, state, size, expected) => {
    const relaid = relay_workspace(state, size, six);
    expect(rects(relaid)).toEqual(rects(expected));
    expect(relaid.workspace_size).toEqual(size);
    expect(relaid.given_rects).toEqual({});
  });

  it("keeps each window's mode and stacking", () => {
    const state = toggle_maximized(tiled(1100, 700), "view-3");
    const relaid = relay_workspace(state, { width: 1100, height: 670 }, six);
    for (const view of six) {
      const { mode, z, restore } = state.geometries[view.id]!;
      expect(relaid.geometries[view.id]).toMatchObject({ mode, z, restore });
    }
  });

  it.each<[string, WorkspaceState]>([
    [
      "a window moved by hand since",
      set_geometry(tiled(1100, 700), "view-2", { x: 40, y: 40, width: 400, height: 300 }),
    ],
    [
      "a window opened since",
      place_windows(tiled(1100, 700), {
        ...placement(),
        views: [...six, make_view("view-13", "#east")],
        size: { width: 1100, height: 700 },
      }),
    ],
    ["never arranged", at(1100, 700)],
  ])("%s: windows are only kept inside, as for the main window's size", (_, state) => {
    const size = { width: 1100, height: 670 };
    expect(relay_workspace(state, size, six)).toEqual(resize_workspace(state, size));
  });

  it("tiles that no longer fit are cascaded, and tiled again once they fit", () => {
    const state = tiled(1100, 700);
    const small = { width: 700, height: 300 };
    const cascaded = relay_workspace(state, small, six);
    expect(rects(cascaded)).toEqual(rects(arrange({ ...state, workspace_size: small }, "cascade", six)!));
    expect(rects(relay_workspace(cascaded, { width: 1100, height: 700 }, six))).toEqual(rects(state));
  });
});

describe("next_window_view", () => {
  it.each([
    ["status", false, "view-2"],
    ["view-10", false, "status"],
    ["view-3", true, "view-10"],
    ["view-10", true, "view-3"],
    ["view-2", true, "view-3"],
  ])("after %s (queries only: %s) comes %s", (active, queries_only, expected) => {
    expect(next_window_view({ ...initial_workspace, active_view: active }, order, queries_only)?.id).toBe(
      expected,
    );
  });
});
