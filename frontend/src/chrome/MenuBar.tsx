import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useLatest } from "../shared/use_latest";
import { title_from_caption } from "../shared/caption_tooltip";

export interface MenuItem {
  label: string;
  run: () => void;
  disabled?: boolean;
  /** Absent for a plain item; true or false makes it a check item. */
  checked?: boolean;
  /** Display text only; the menu binds no key. */
  shortcut?: string;
  /** Draws a line above the item. */
  separator?: boolean;
}

export interface Menu {
  name: string;
  items: MenuItem[];
}

function enabled_items(popup: HTMLElement | null): HTMLButtonElement[] {
  return [...(popup?.querySelectorAll<HTMLButtonElement>("button:not([disabled])") ?? [])];
}

export interface MenuBarProps {
  menus: Menu[];
  /** Gives the focus to the active window's input line. */
  onFocusInput: () => void;
}

/** The element can take the focus back: still in the page, shown and enabled. */
function can_focus(element: HTMLElement | null): element is HTMLElement {
  return (
    element !== null &&
    element.isConnected &&
    element.getClientRects().length > 0 &&
    !element.matches(":disabled")
  );
}

/** The application menu bar: one open menu at most, driven by pointer and keyboard. */
export function MenuBar({ menus, onFocusInput }: MenuBarProps) {
  const [open, set_open] = useState<number | null>(null);
  const bar = useRef<HTMLDivElement>(null);
  const roots = useRef<(HTMLButtonElement | null)[]>([]);
  const popup = useRef<HTMLDivElement>(null);
  const names = useLatest(menus.map((menu) => menu.name));
  // Where the focus was before a menu opened (none when it was in the bar): a chosen item's
  // action gives it back there, unless the action itself put the focus somewhere.
  const before = useRef<HTMLElement | null>(null);
  const remember = () => {
    if (open !== null) return;
    const focused = document.activeElement;
    before.current =
      focused instanceof HTMLElement && focused !== document.body && !bar.current?.contains(focused)
        ? focused
        : null;
  };
  const give_back = () => {
    const target = before.current;
    before.current = null;
    const now = document.activeElement;
    if (now !== null && now !== document.body && !bar.current?.contains(now)) return;
    if (can_focus(target)) target.focus({ preventScroll: true });
    if (document.activeElement !== target) onFocusInput();
  };

  /** Opens a menu and, on the next frame, focuses its first enabled item. */
  const open_focused = (index: number) => {
    set_open(index);
    requestAnimationFrame(() => enabled_items(popup.current)[0]?.focus());
  };
  const open_ref = useLatest(open_focused);
  const remember_ref = useLatest(remember);

  useEffect(() => {
    if (open === null) return undefined;
    const outside = (event: PointerEvent) => {
      if (!bar.current?.contains(event.target as Node)) set_open(null);
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
  }, [open]);

  useEffect(() => {
    const access_key = (event: globalThis.KeyboardEvent) => {
      if (!event.altKey || event.ctrlKey || event.key.length !== 1) return;
      if (document.querySelector("dialog[open]")) return;
      const letter = event.key.toLowerCase();
      const index = names.current.findIndex((name) => name.toLowerCase().startsWith(letter));
      if (index < 0) return;
      event.preventDefault();
      remember_ref.current();
      open_ref.current(index);
    };
    document.addEventListener("keydown", access_key);
    return () => document.removeEventListener("keydown", access_key);
  }, [names, open_ref, remember_ref]);

  const close_to_root = (index: number) => {
    set_open(null);
    roots.current[index]?.focus();
  };

  const popup_keys = (event: KeyboardEvent<HTMLDivElement>, index: number) => {
    const items = enabled_items(popup.current);
    const at = items.indexOf(document.activeElement as HTMLButtonElement);
    const last = items.length - 1;
    let target: number | undefined;
    switch (event.key) {
      case "ArrowDown":
        target = at < 0 || at === last ? 0 : at + 1;
        break;
      case "ArrowUp":
        target = at <= 0 ? last : at - 1;
        break;
      case "Home":
        target = 0;
        break;
      case "End":
        target = last;
        break;
      case "Escape":
        event.preventDefault();
        close_to_root(index);
        return;
      case "ArrowRight":
        event.preventDefault();
        open_focused((index + 1) % menus.length);
        return;
      case "ArrowLeft":
        event.preventDefault();
        open_focused((index - 1 + menus.length) % menus.length);
        return;
      default:
        return;
    }
    event.preventDefault();
    items[target]?.focus();
  };

  const root_keys = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      remember();
      open_focused(index);
    } else if (event.key === "Escape" && open === index) {
      event.preventDefault();
      set_open(null);
    }
  };

  const choose = (item: MenuItem) => {
    set_open(null);
    item.run();
    // The chosen item goes with its menu; what the action opens or focuses renders first.
    requestAnimationFrame(give_back);
  };

  return (
    <div className="menubar" role="menubar" aria-label="Application menu" ref={bar}>
      {menus.map((menu, index) => {
        const is_open = open === index;
        return (
          <div key={menu.name} className="menu-root">
            <button
              ref={(element) => {
                roots.current[index] = element;
              }}
              type="button"
              role="menuitem"
              aria-haspopup="menu"
              aria-expanded={is_open}
              className={is_open ? "menu-open" : undefined}
              onPointerDown={remember}
              onClick={() => set_open(is_open ? null : index)}
              onPointerEnter={() => {
                if (open !== null && !is_open) set_open(index);
              }}
              onKeyDown={(event) => root_keys(event, index)}
            >
              <u>{menu.name.slice(0, 1)}</u>
              {menu.name.slice(1)}
            </button>
            {is_open && (
              <div
                ref={popup}
                className="menu-popup"
                role="menu"
                aria-label={menu.name}
                onKeyDown={(event) => popup_keys(event, index)}
              >
                {menu.items.map((item, item_index) => (
                  <button
                    key={`${item_index}:${item.label}`}
                    type="button"
                    role={item.checked === undefined ? "menuitem" : "menuitemcheckbox"}
                    aria-checked={item.checked}
                    onPointerEnter={(event) =>
                      title_from_caption(event.currentTarget, ".menu-label", item.label)
                    }
                    className={item.separator ? "menu-separated" : undefined}
                    disabled={item.disabled === true}
                    onClick={() => choose(item)}
                  >
                    <span className="menu-check">{item.checked ? "✓" : ""}</span>
                    {/* The Window menu lists view names, which the server chose. */}
                    <span className="menu-label" dir="auto">
                      {item.label}
                    </span>
                    <kbd>{item.shortcut ?? ""}</kbd>
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
    </div>
  );
}
