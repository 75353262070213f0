import { useEffect, useId, useRef, useState, type KeyboardEvent, type ReactNode } from "react";

export interface RetroDialogProps {
  title: string;
  /** Called by Escape and by the caption's close button; whether the dialog goes is the owner's call. */
  onClose: () => void;
  children?: ReactNode;
  wide?: boolean;
}

const CANDIDATES = [
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "a[href]",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

function is_shown(element: HTMLElement): boolean {
  if (element.closest("[hidden]")) return false;
  if (typeof element.checkVisibility === "function") return element.checkVisibility();
  const style = getComputedStyle(element);
  return style.display !== "none" && style.visibility !== "hidden";
}

const TEXT_FIELDS = new Set(["text", "search"]);

/** The elements that Tab may reach inside the dialog, in document order. */
export function focus_candidates(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(is_shown);
}

/** The page's one modal dialog shell, on the native dialog element. */
export function RetroDialog({ title, onClose, children, wide = false }: RetroDialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const title_id = useId();
  // The element that had the focus when the dialog was created, to give it back at the end.
  const [opener] = useState(() =>
    document.activeElement instanceof HTMLElement ? document.activeElement : null,
  );

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return undefined;
    if (!dialog.open) dialog.showModal();
    const first = dialog.querySelector<HTMLElement>("[data-dialog-focus]");
    first?.focus({ preventScroll: true });
    // A pre-filled field is selected, so that typing replaces what it holds.
    if (first instanceof HTMLInputElement && TEXT_FIELDS.has(first.type)) first.select();
    // A web view may close a modal dialog on repeated Escape despite the refused cancel; the owner
    // decides, so the element stays open for as long as it is mounted.
    const keep_open = () => dialog.showModal();
    dialog.addEventListener("close", keep_open);
    return () => {
      dialog.removeEventListener("close", keep_open);
      if (dialog.open) dialog.close();
      if (opener && opener.isConnected && opener !== document.body) {
        opener.focus({ preventScroll: true });
      } else {
        document
          .querySelector<HTMLElement>(".active-window input:not([disabled])")
          ?.focus({ preventScroll: true });
      }
    };
  }, [opener]);

  const keys = (event: KeyboardEvent<HTMLDialogElement>) => {
    // Escape closes the dialog from any control, a search field too, which would otherwise take
    // the first Escape to clear itself.
    if (event.key === "Escape" && !event.defaultPrevented && !event.nativeEvent.isComposing) {
      event.preventDefault();
      onClose();
      return;
    }
    if (event.key !== "Tab" || !ref.current) return;
    const candidates = focus_candidates(ref.current);
    const first = candidates[0];
    const last = candidates[candidates.length - 1];
    if (!first || !last) {
      event.preventDefault();
      ref.current.focus();
      return;
    }
    const index = candidates.indexOf(document.activeElement as HTMLElement);
    if (event.shiftKey && index <= 0) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (index === -1 || index === candidates.length - 1)) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <dialog
      ref={ref}
      className={wide ? "retro-dialog wide" : "retro-dialog"}
      aria-labelledby={title_id}
      tabIndex={-1}
      onKeyDown={keys}
      onCancel={(event) => {
        event.preventDefault();
        onClose();
      }}
    >
      <div className="dialog-caption">
        <strong id={title_id}>{title}</strong>
        <button type="button" aria-label={`Close ${title}`} onClick={onClose}>
          ×
        </button>
      </div>
      <div className="dialog-body">{children}</div>
    </dialog>
  );
}

export interface SubmitRowProps {
  /** The default button's caption; it submits the dialog's form. */
  submit: ReactNode;
  onCancel: () => void;
  disabled?: boolean;
  /** Buttons placed before the default one. */
  children?: ReactNode;
}

/** A dialog's button row: any extra buttons, the default submit button, then Cancel. */
export function SubmitRow({ submit, onCancel, disabled = false, children }: SubmitRowProps) {
  return (
    <div className="dialog-actions">
      {children}
      <button type="submit" className="default-button" disabled={disabled}>
        {submit}
      </button>
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </div>
  );
}
