import { useSyncExternalStore } from "react";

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
