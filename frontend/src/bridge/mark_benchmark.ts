/** The entry that an outside benchmark harness places to ask for the page's marks. */
export const BENCHMARK_ENTRY = "quorvel:benchmark";

/**
 * Places one performance mark for the harness and removes it at once, so observers of the
 * timeline see it and marks never accumulate. Costs one look-up when no harness is there.
 */
export function mark_benchmark(name: string, detail: unknown): void {
  if (typeof performance === "undefined") return;
  if (performance.getEntriesByName(BENCHMARK_ENTRY).length === 0) return;
  performance.mark(name, { detail });
  performance.clearMarks(name);
}
