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
  /**
   * How many ms before its token a draw may be made, and the pacer counts as ready for the next
   * change: the time a change asked for at that moment takes to arrive. 0 when absent.
   */
  lead_ms?: number;
}

/**
 * What the page draws from the adopted snapshot. The lead covers a snapshot's way from the session
 * to the page, asked for when the pacer becomes ready.
 */
export const SNAPSHOT_PACE: DrawPace = { per_second: 5, burst: 2, lead_ms: 40 };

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
  /**
   * Runs `run` once a change would be drawn on arrival: at once when it would be now, else when
   * the next token is `lead_ms` away. Runs in the order asked.
   */
  when_ready(run: () => void): void;
  /** Drops a draw and the runs that wait; later changes start again. */
  stop(): void;
}

/**
 * A token bucket of draws: `burst` tokens, one back every 1/`per_second` s. A change draws at once
 * when a token is there, or will be within `lead_ms`; otherwise one draw waits for the next token
 * and takes every change made meanwhile. A timer runs only while a draw or a run waits.
 */
export function create_pacer(pace: DrawPace, draw: () => void, clock: Clock = page_clock): Pacer {
  if (pace.per_second === Infinity)
    return { changed: draw, when_ready: (run) => run(), stop: () => undefined };
  const period = 1000 / pace.per_second;
  // Drawing up to this much of a token early: the bucket may go below empty by as much.
  const enough = 1 - (pace.lead_ms ?? 0) / period;
  let tokens = pace.burst;
  let counted = clock.now();
  let waiting: (() => void) | null = null;
  let runs: (() => void)[] = [];
  let ready_timer: (() => void) | null = null;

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

  const release = () => {
    ready_timer = null;
    const now = runs;
    runs = [];
    for (const run of now) run();
  };

  return {
    changed() {
      refill();
      if (tokens >= enough) {
        waiting?.();
        waiting = null;
        spend();
      } else if (!waiting) {
        waiting = clock.later(due, (1 - tokens) * period);
      }
    },
    when_ready(run) {
      runs.push(run);
      if (ready_timer) return;
      refill();
      if (tokens >= enough) release();
      else ready_timer = clock.later(release, (enough - tokens) * period);
    },
    stop() {
      waiting?.();
      waiting = null;
      ready_timer?.();
      ready_timer = null;
      runs = [];
    },
  };
}
