// The page's one reading of a line's receive time, which comes from outside: a value beyond the
// calendar's range must show as text, never throw while a transcript or a report is drawn.

/** The instant in ISO 8601 form in UTC with milliseconds; null outside the calendar's range. */
export function iso_instant(ms: number): string | null {
  const date = new Date(ms);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

const two = (value: number) => String(value).padStart(2, "0");

/** The local time as 24-hour hours and minutes, such as 09:05; "--:--" outside the range. */
export function local_clock(ms: number): string {
  const date = new Date(ms);
  if (Number.isNaN(date.getTime())) return "--:--";
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}
