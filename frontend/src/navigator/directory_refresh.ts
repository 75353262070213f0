/** What the channel browser reads from the snapshot to decide on its own list requests. */
export interface DirectoryFacts {
  ready: boolean;
  epoch: number | undefined;
  listing: boolean;
  generation: number;
  /** The directory carries an error, as after a list that timed out on the last connection. */
  failed: boolean;
}

/** A request for a fresh list, with the list generation it started from. */
export interface DirectoryRequest {
  base: number;
}

/** Where the browser's own request for a fresh channel list stands. */
export interface DirectoryRefresh {
  /** The connection as last observed: a change of either asks for the list again. */
  ready: boolean;
  epoch: number | undefined;
  /** The request in flight, or null; each new request is a new object, sent once. */
  pending: DirectoryRequest | null;
}

export const idle_refresh: DirectoryRefresh = { ready: false, epoch: undefined, pending: null };

/** Starts a request unless the list cannot be asked for or one is already under way. */
export function start_refresh(state: DirectoryRefresh, facts: DirectoryFacts): DirectoryRefresh {
  if (!facts.ready || facts.listing || state.pending !== null) return state;
  return { ...state, pending: { base: facts.generation } };
}

/**
 * Brings the state up to the snapshot: a request ends with the connection or once a newer list
 * has arrived complete, and a connection that became ready (again, or anew) asks for the list,
 * except one seen while the dialog is open whose directory comes with an error: the list that
 * timed out on the last connection waits for the user's refresh.
 * Returns the same object when nothing changed.
 */
export function observe_refresh(state: DirectoryRefresh, facts: DirectoryFacts): DirectoryRefresh {
  const { pending } = state;
  const answered = pending !== null && (!facts.ready || (!facts.listing && facts.generation > pending.base));
  const connection = state.ready !== facts.ready || state.epoch !== facts.epoch;
  if (!answered && !connection) return state;
  const next = { ready: facts.ready, epoch: facts.epoch, pending: answered ? null : pending };
  const opening = state.epoch === undefined;
  return connection && (opening || !facts.failed) ? start_refresh(next, facts) : next;
}

/** Ends the request when the session did not make it; a newer request stays. */
export function refuse_refresh(state: DirectoryRefresh, request: DirectoryRequest): DirectoryRefresh {
  return state.pending === request ? { ...state, pending: null } : state;
}
