/** What a control's caption shows of its label, as laid out now. */
export interface CaptionShown {
  text: string;
  /** The caption has a box: no look or width hides it. */
  shown: boolean;
  /** The caption ends in an ellipsis of the layout: its text is wider than its box. */
  cut: boolean;
}

/**
 * The tooltip of a control labelled `label`: none while its caption shows the whole label (a
 * trailing "…" aside), since a tooltip that repeats the caption only covers what the control
 * opens; the label while the caption is hidden, cut or shorter.
 */
export function caption_tooltip(label: string, caption: CaptionShown | null): string | undefined {
  if (!caption || !caption.shown || caption.cut) return label;
  const whole = (text: string) => text.trim().replace(/…$/, "");
  return whole(caption.text) === whole(label) ? undefined : label;
}

/**
 * Gives `control` the tooltip of its caption (the element matching `selector` inside it) as laid
 * out when the pointer comes onto it, before the web view reads the title of that move.
 */
export function title_from_caption(control: HTMLElement, selector: string, label: string): void {
  const caption = control.querySelector<HTMLElement>(selector);
  const tooltip = caption_tooltip(
    label,
    caption && {
      text: caption.textContent ?? "",
      shown: caption.getClientRects().length > 0,
      cut: caption.scrollWidth > caption.clientWidth,
    },
  );
  if (tooltip === undefined) control.removeAttribute("title");
  else control.setAttribute("title", tooltip);
}
