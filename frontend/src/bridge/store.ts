import { useMemo, useSyncExternalStore } from "react";

/**
 * One piece of the page's state, held in one place. Every change is applied to the state as it is
 * at that moment, so changes made in the same turn compose; readers outside a render (timers,
 * answers of the session, event handlers) read `get` and see what the next render will show.
 */
export interface Store<S> {
  get(): S;
  update(change: (state: S) => S): void;
  subscribe(listener: () => void): () => void;
}

/**
 * A store whose listeners hear of every change, except of a change for which `shown` answers false:
 * state that nothing on screen shows moves on without rendering anything.
 */
export function create_store<S>(initial: S, shown: (before: S, after: S) => boolean = () => true): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    update(change) {
      const before = state;
      const after = change(before);
      if (after === before) return;
      state = after;
      if (!shown(before, after)) return;
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The store's state for rendering; the component renders again when a shown change happens. */
export function useStore<S>(store: Store<S>): S {
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

// Reads the selected part, keeping the value it last gave while `equal` finds the new one the same.
function selected_reader<S, T>(
  store: Store<S>,
  select: (state: S) => T,
  equal: (before: T, after: T) => boolean,
): () => T {
  let held: { state: S; value: T } | undefined;
  return () => {
    const state = store.get();
    if (held?.state === state) return held.value;
    const value = select(state);
    held = { state, value: held !== undefined && equal(held.value, value) ? held.value : value };
    return held.value;
  };
}

/**
 * A part of the store's state for rendering: the component renders again only when `select` gives
 * a value that `equal` tells apart from the one it renders now. `select` and `equal` must keep
 * their identity (module functions, or made once per component).
 */
export function useSelected<S, T>(
  store: Store<S>,
  select: (state: S) => T,
  equal: (before: T, after: T) => boolean = Object.is,
): T {
  const read = useMemo(() => selected_reader(store, select, equal), [store, select, equal]);
  return useSyncExternalStore(store.subscribe, read, read);
}
