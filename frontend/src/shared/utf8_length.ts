/** UTF-8 length of a UTF-16 text; a lone surrogate counts as the three bytes of U+FFFD. */
export function utf8_length(text: string): number {
  let bytes = 0;
  for (const char of text) {
    const code = char.codePointAt(0) ?? 0;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  }
  return bytes;
}
