import { act, renderHook } from "@testing-library/react";
import type { Preferences, Snapshot } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { make_line, make_snapshot, make_view } from "../test/fixtures";
import { create_workspace, useWorkspace, type WorkspaceHost } from "./use_workspace";
import { TILE_REFUSED } from "./workspace_state";
import { CARET_REST_EVENT, REST_WITHIN_MS } from "./caret_rest";

const views = [make_view("status", "Status"), make_view("view-2", "#a"), make_view("view-3", "bob")];
const snapshot = make_snapshot({ nickname: "me", views: Object.fromEntries(views.map((v) => [v.id, v])) });

function setup(shown: Snapshot = snapshot, arrangement: Preferences["arrangement"] = "floating") {
  let preferences: Preferences = { ...default_preferences(), arrangement };
  let banner = "";
  const host: WorkspaceHost = {
    snapshot: () => shown,
    preferences: () => preferences,
    set_preferences: vi.fn((update: (previous: Preferences) => Preferences) => {
      preferences = update(preferences);
    }),
    dialog_open: () => false,
    run_command: vi.fn(async () => true),
    set_banner: vi.fn((action: string | ((shown: string) => string)) => {
      banner = typeof action === "function" ? action(banner) : action;
    }),
    open_dialog: vi.fn(),
    join_channel: vi.fn(async () => true),
  };
  const machine = create_workspace(host);
  const hook = renderHook(() => useWorkspace(machine, false));
  act(() => hook.result.current.place_windows(shown));
  return { host, hook, preferences: () => preferences, banner: () => banner };
}

describe("useWorkspace", () => {
  it("refuses tiling that does not fit with the banner and keeps everything", () => {
    const { host, hook, preferences } = setup(snapshot, "maximized");
    const before = hook.result.current.state.geometries;
    const tiny = { contentRect: { width: 500, height: 300 } } as ResizeObserverEntry;
    let observe: ResizeObserverCallback = () => undefined;
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: ResizeObserverCallback) {
          observe = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    act(() => hook.result.current.attach_workspace(document.createElement("div")));
    act(() => observe([tiny], {} as ResizeObserver));
    vi.unstubAllGlobals();
    const clamped = hook.result.current.state.geometries;
    expect(clamped).not.toBe(before);
    expect(Object.values(clamped).every((g) => g.x + g.width <= 500 && g.y + g.height <= 300)).toBe(true);

    act(() => hook.result.current.arrange_windows("tile"));
    expect(host.set_banner).toHaveBeenCalledWith(TILE_REFUSED);
    expect(hook.result.current.state.geometries).toBe(clamped);
    expect(preferences().arrangement).toBe("maximized");
    act(() => hook.result.current.arrange_windows("cascade"));
    expect(preferences().arrangement).toBe("floating");
  });

  it.each([
    ["a later tile clears the refusal", "", ""],
    [
      "another text stays",
      "Preferences could not be saved: disk full",
      "Preferences could not be saved: disk full",
    ],
  ])("tiling that fits after a refusal: %s", (_, other, after) => {
    const { hook, host, banner } = setup();
    let size = { width: 500, height: 300 };
    const node = document.createElement("div");
    Object.defineProperty(node, "clientWidth", { get: () => size.width });
    Object.defineProperty(node, "clientHeight", { get: () => size.height });
    act(() => hook.result.current.attach_workspace(node));
    act(() => hook.result.current.arrange_windows("tile"));
    expect(banner()).toBe(TILE_REFUSED);
    if (other) host.set_banner(other);
    size = { width: 1200, height: 600 };
    act(() => hook.result.current.arrange_windows("tile"));
    expect(banner()).toBe(after);
  });

  it("arranges for the workspace's size at the press, before its observer reports a change", () => {
    const { hook } = setup();
    const node = document.createElement("div");
    Object.defineProperty(node, "clientWidth", { get: () => 1200 });
    Object.defineProperty(node, "clientHeight", { get: () => 600 });
    act(() => hook.result.current.attach_workspace(node));
    for (const kind of ["tile", "maximized"] as const) {
      act(() => hook.result.current.arrange_windows(kind));
      const { geometries, workspace_size } = hook.result.current.state;
      expect(workspace_size).toEqual({ width: 1200, height: 600 });
      const right = Math.max(...Object.values(geometries).map((g) => g.x + g.width));
      const bottom = Math.max(...Object.values(geometries).map((g) => g.y + g.height));
      expect([kind, right, bottom]).toEqual([kind, 1200, 600]);
    }
  });

  it("closes conversations through the session, never the Status view", () => {
    const { host, hook } = setup();
    act(() => hook.result.current.close_conversation(views[0]!));
    act(() => hook.result.current.close_conversation(views[2]!));
    expect(host.run_command).toHaveBeenCalledTimes(1);
    expect(host.run_command).toHaveBeenCalledWith("close_view", { viewId: "view-3" });
  });

  it("minimizing the active window activates the next one with the focus on its input", async () => {
    const { hook } = setup();
    const input = document.createElement("input");
    input.id = "input-view-2";
    document.body.append(input);
    act(() => hook.result.current.minimize_view("status"));
    expect(hook.result.current.state.active_view).toBe("view-2");
    await vi.waitFor(() => expect(input).toHaveFocus());
    input.remove();
  });

  it("coming back to the page reads the active view once its window is rendered", () => {
    const lines = [make_line(1)];
    const first = make_snapshot({ nickname: "me", views: { status: { ...views[0]!, lines } } });
    const { hook } = setup(first);
    const blurred = vi.spyOn(document, "hasFocus").mockReturnValue(false);
    act(() => hook.result.current.take_unread(first));
    const second = make_snapshot({
      nickname: "me",
      views: { status: { ...views[0]!, lines: [...lines, make_line(2)] } },
    });
    act(() => hook.result.current.take_unread(second));
    expect(hook.result.current.state.unread).toEqual({ status: 1 });

    blurred.mockReturnValue(true);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(hook.result.current.state.unread).toEqual({ status: 1 });
    const panel = document.createElement("section");
    panel.id = "panel-status";
    panel.getClientRects = () => [{}] as unknown as DOMRectList;
    document.body.append(panel);
    act(() => void window.dispatchEvent(new Event("focus")));
    expect(hook.result.current.state.unread).toEqual({ status: 0 });
    panel.remove();
    blurred.mockRestore();
  });

  it.each([
    ["the shell's return after the caret's rest keeps the count", 50, 1],
    ["a return long after the shell's blur is the user's and reads the view", REST_WITHIN_MS + 100, 0],
  ])("%s", (_, away_ms, unread) => {
    const lines = [make_line(1)];
    const first = make_snapshot({ nickname: "me", views: { status: { ...views[0]!, lines } } });
    const { hook } = setup(first);
    const panel = document.createElement("section");
    panel.id = "panel-status";
    panel.getClientRects = () => [{}] as unknown as DOMRectList;
    document.body.append(panel);
    const focused = vi.spyOn(document, "hasFocus").mockReturnValue(false);
    act(() => hook.result.current.take_unread(first));
    const second = make_snapshot({
      nickname: "me",
      views: { status: { ...views[0]!, lines: [...lines, make_line(2)] } },
    });
    act(() => hook.result.current.take_unread(second));
    expect(hook.result.current.state.unread).toEqual({ status: 1 });

    let clock = 1000;
    const now = vi.spyOn(performance, "now").mockImplementation(() => clock);
    focused.mockReturnValue(true);
    expect(window.dispatchEvent(new Event(CARET_REST_EVENT, { cancelable: true }))).toBe(true);
    focused.mockReturnValue(false);
    act(() => void window.dispatchEvent(new FocusEvent("blur")));
    clock += away_ms;
    focused.mockReturnValue(true);
    act(() => void window.dispatchEvent(new FocusEvent("focus")));
    expect(hook.result.current.state.unread).toEqual({ status: unread });
    now.mockRestore();
    focused.mockRestore();
    panel.remove();
  });

  it("a line that arrives while the shell holds the focus for the caret's rest is read", () => {
    const lines = [make_line(1)];
    const first = make_snapshot({ nickname: "me", views: { status: { ...views[0]!, lines } } });
    const { hook } = setup(first);
    act(() => hook.result.current.take_unread(first));
    const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    window.dispatchEvent(new Event(CARET_REST_EVENT, { cancelable: true }));
    focused.mockReturnValue(false);
    act(() => void window.dispatchEvent(new FocusEvent("blur")));
    const second = make_snapshot({
      nickname: "me",
      views: { status: { ...views[0]!, lines: [...lines, make_line(2)] } },
    });
    act(() => hook.result.current.take_unread(second));
    expect(hook.result.current.state.unread).toEqual({});
    focused.mockReturnValue(true);
    act(() => void window.dispatchEvent(new FocusEvent("focus")));
    focused.mockRestore();
  });
});
