/** "1 member", "2 members": the count of a channel's member entries as the page words it. */
export function member_count(count: number): string {
  return count === 1 ? "1 member" : `${count} members`;
}
