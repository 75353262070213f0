/**
 * How often the page draws what the session sends. Each draw costs the web view a repaint of what
 * changed, however small the change, and nobody reads twenty lines a second one at a time: while
 * changes keep coming, they are drawn together at most `per_second` times a second. A change after
 * a quiet spell is drawn at once, and so are the first `burst` of a run of changes.
 */
export interface DrawPace {
  /** Infinity draws every change at once. */
  per_second: number;
  burst: number;
}

/** What the page draws from the adopted snapshot. */
export const SNAPSHOT_PACE: DrawPace = { per_second: 5, burst: 2 };

export interface Clock {
  now(): number;
  /** Runs `run` after `ms`; the answer cancels it. */
  later(run: () => void, ms: number): () => void;
}

export const page_clock: Clock = {
  now: () => performance.now(),
  later: (run, ms) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

export interface Pacer {
  /** Something changed: it is drawn now, or at the next draw that the pace allows. */
  changed(): void;
  /** Drops a draw that waits; later changes start again. */
  stop(): void;
}

/**
 * A token bucket of draws: `burst` tokens, one back every 1/`per_second` s. A change draws at once
 * when a token is there; otherwise one draw waits for the next token and takes every change made
 * meanwhile. A timer runs only while a draw waits.
 */
export function create_pacer(pace: DrawPace, draw: () => void, clock: Clock = page_clock): Pacer {
  if (pace.per_second === Infinity) return { changed: draw, stop: () => undefined };
  const period = 1000 / pace.per_second;
  let tokens = pace.burst;
  let counted = clock.now();
  let waiting: (() => void) | null = null;

  const refill = () => {
    const now = clock.now();
    tokens = Math.min(pace.burst, tokens + (now - counted) / period);
    counted = now;
  };
  const spend = () => {
    tokens -= 1;
    draw();
  };
  const due = () => {
    waiting = null;
    refill();
    spend();
  };

  return {
    changed() {
      if (waiting) return;
      refill();
      if (tokens >= 1) spend();
      else waiting = clock.later(due, (1 - tokens) * period);
    },
    stop() {
      waiting?.();
      waiting = null;
    },
  };
}
