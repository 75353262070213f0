interface Area {
  element: HTMLElement;
  overflow: string;
  top: number;
  left: number;
  at_end: boolean;
}

const scrolls = (overflow: string) => overflow === "auto" || overflow === "scroll";

/**
 * WebKit keeps the scroll bars of an area that already scrolls as they were styled when they
 * appeared, so a change of look would restyle only the areas that start scrolling later. Taking the
 * bars away for one layout and giving them back draws each in the look of now. Every area keeps its
 * place: an area at its end stays there, though bars of another width wrap its text anew.
 */
export function restyle_scroll_bars(root: HTMLElement): void {
  const areas: Area[] = [];
  for (const element of root.querySelectorAll<HTMLElement>("*")) {
    const { scrollHeight, scrollWidth, clientHeight, clientWidth, scrollTop } = element;
    if (scrollHeight <= clientHeight && scrollWidth <= clientWidth) continue;
    const style = getComputedStyle(element);
    if (!scrolls(style.overflowX) && !scrolls(style.overflowY)) continue;
    areas.push({
      element,
      overflow: element.style.overflow,
      top: scrollTop,
      left: element.scrollLeft,
      at_end: scrollTop > 0 && scrollHeight - scrollTop - clientHeight < 1,
    });
  }
  if (areas.length === 0) return;
  for (const { element } of areas) element.style.overflow = "hidden";
  void root.offsetWidth;
  for (const { element, overflow, top, left, at_end } of areas) {
    element.style.overflow = overflow;
    element.scrollTop = at_end ? element.scrollHeight : top;
    element.scrollLeft = left;
  }
}
