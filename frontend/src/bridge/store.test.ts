import { act, renderHook } from "@testing-library/react";
import { create_store, useStore } from "./store";

describe("store", () => {
  it("applies a burst of changes each to the last, renders what is shown, and skips quiet ones", () => {
    const store = create_store({ count: 0, seen: 0 }, (before, after) => before.count !== after.count);
    let renders = 0;
    const hook = renderHook(() => {
      renders += 1;
      return useStore(store);
    });
    const after_mount = renders;
    act(() => {
      store.update((state) => ({ ...state, count: state.count + 1 }));
      store.update((state) => ({ ...state, count: state.count + 1 }));
    });
    expect(hook.result.current.count).toBe(2);
    expect(renders).toBe(after_mount + 1);

    act(() => store.update((state) => ({ ...state, seen: 7 })));
    expect(renders).toBe(after_mount + 1);
    expect(store.get().seen).toBe(7);
    act(() => store.update((state) => state));
    expect(renders).toBe(after_mount + 1);
  });
});
