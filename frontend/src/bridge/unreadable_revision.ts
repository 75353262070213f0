/**
 * The revision of a snapshot text that does not parse, when it still shows one. Only the snapshot
 * itself has a `revision` key, and in the session's text a quote inside a string is always escaped,
 * so a bare quote after a comma or a brace can only open a key.
 */
export function unreadable_revision(text: string): number | undefined {
  const found = /[{,]"revision":(\d+)[,}]/.exec(text);
  return found ? Number(found[1]) : undefined;
}
