/** Writes text to the system clipboard; rejects where the clipboard is unavailable. */
export async function copy_text(text: string): Promise<void> {
  if (!navigator.clipboard) throw new Error("Clipboard unavailable");
  await navigator.clipboard.writeText(text);
}
