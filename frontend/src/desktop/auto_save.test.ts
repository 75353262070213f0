import { act, renderHook } from "@testing-library/react";
import type { Layout, Preferences } from "../bridge/types";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_view } from "../test/fixtures";
import type { WindowGeometry } from "../shared/layouts";
import { useAutoSave, type AutoSaveInput } from "./auto_save";
import { default_preferences } from "../shared/default_preferences";

const geometry: WindowGeometry = {
  x: 10,
  y: 20,
  width: 400,
  height: 300,
  mode: "minimized",
  z: 3,
  restore: "normal",
};
const old: Layout = { key: "query:carol", x: 0, y: 0, width: 300, height: 200, mode: "normal" };

function setup(saves: () => unknown = () => null) {
  const fake = install_fake_shell({ save_preferences: saves });
  const banner = vi.fn();
  let saved: Layout[] = [old];
  const views = [
    make_view("status", "Status"),
    make_view("view-2", "#Fish"),
    make_view("view-3", "old", { kind: "archive" }),
  ];
  const input = (
    preferences: Preferences,
    loaded = true,
    geometries: Record<string, WindowGeometry> = {
      status: geometry,
      "view-2": { ...geometry, mode: "normal" },
      "view-3": geometry,
    },
    given_rects: AutoSaveInput["given_rects"] = {},
  ): AutoSaveInput => ({
    loaded,
    preferences,
    geometries,
    given_rects,
    views: () => ({ views, mapping: "ascii" }),
    saved_layouts: () => saved,
    set_saved_layouts: (layouts) => (saved = layouts),
    set_banner: banner,
  });
  const hook = renderHook((props: AutoSaveInput) => useAutoSave(props), {
    initialProps: input(default_preferences(), false),
  });
  const records = () =>
    fake.calls
      .filter((call) => call.command === "save_preferences")
      .map((call) => call.args?.preferences as Preferences);
  return { hook, input, records, banner, saved: () => saved };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  remove_fake_shell();
});

describe("preferences auto-save", () => {
  it("saves once 450 ms after the load, with the open windows' layouts merged in", async () => {
    const { hook, input, records, saved } = setup();
    act(() => void vi.advanceTimersByTime(1000));
    expect(records()).toHaveLength(0);
    hook.rerender(input(default_preferences()));
    act(() => void vi.advanceTimersByTime(449));
    expect(records()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1));
    const expected = [
      { key: "status:status", x: 10, y: 20, width: 400, height: 300, mode: "minimized" },
      { key: "channel:#fish", x: 10, y: 20, width: 400, height: 300, mode: "normal" },
      old,
    ];
    expect(records()).toEqual([{ ...default_preferences(), layouts: expected }]);
    expect(saved()).toEqual(expected);
  });

  it("saves the rectangle the user gave a window that the workspace shows smaller", async () => {
    const { hook, input, records } = setup();
    const given = { x: 700, y: 0, width: 700, height: 450 };
    const shown = { ...geometry, mode: "normal" as const, x: 400, width: 700, height: 400 };
    hook.rerender(input(default_preferences(), true, { "view-2": shown }, { "view-2": given }));
    await act(async () => vi.advanceTimersByTime(450));
    expect(records()[0]!.layouts[0]).toEqual({ key: "channel:#fish", ...given, mode: "normal" });
  });

  it("coalesces changes within 450 ms into one save of the last state", () => {
    const { hook, input, records } = setup();
    let timestamps = true;
    for (let i = 0; i < 3; i += 1) {
      timestamps = !timestamps;
      hook.rerender(input({ ...default_preferences(), timestamps }));
      act(() => void vi.advanceTimersByTime(200));
    }
    act(() => void vi.advanceTimersByTime(250));
    expect(records().map((record) => record.timestamps)).toEqual([false]);
  });

  it("shows a refused save in the banner", async () => {
    const { hook, input, banner } = setup(() => Promise.reject("Invalid saved window layout"));
    hook.rerender(input(default_preferences()));
    await act(async () => vi.advanceTimersByTime(450));
    expect(banner).toHaveBeenCalledWith("Preferences could not be saved: Invalid saved window layout");
  });

  it("keeps every layout within the stored ranges, and takes only an accepted save as saved", async () => {
    let refuse = true;
    const { hook, input, records, saved } = setup(() =>
      refuse ? Promise.reject("Settings unavailable") : null,
    );
    const huge = { ...geometry, x: -5000, width: 5000, height: 2500, mode: "maximized" as const };
    hook.rerender(input(default_preferences(), true, { status: huge, "view-2": geometry }));
    await act(async () => vi.advanceTimersByTime(450));
    expect(records()[0]!.layouts).toEqual([
      { key: "status:status", x: -4096, y: 20, width: 4096, height: 2160, mode: "maximized" },
      { key: "channel:#fish", x: 10, y: 20, width: 400, height: 300, mode: "minimized" },
      old,
    ]);
    expect(saved()).toEqual([old]);

    // The channel's window has gone since: the refused save does not bring its layout back.
    refuse = false;
    hook.rerender(input({ ...default_preferences(), timestamps: false }, true, { status: geometry }));
    await act(async () => vi.advanceTimersByTime(450));
    const accepted = [
      { key: "status:status", x: 10, y: 20, width: 400, height: 300, mode: "minimized" },
      old,
    ];
    expect(records()[1]!.layouts).toEqual(accepted);
    expect(saved()).toEqual(accepted);
  });
});
