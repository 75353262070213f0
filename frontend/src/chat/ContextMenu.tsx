import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Line, Snapshot, View } from "../bridge/types";
import type { Drafts } from "./Composer";
import { menu_position, type ContextMenuRequest, type Extent } from "../shared/context_menu";
import type { DialogName } from "../shared/dialog_name";
import { fold_nick } from "../shared/fold_nick";
import type { RunCommand } from "../shared/run_command";

/** The workspace state and operations that the menu's items read and call. */
export interface ContextMenuWorkspace {
  drafts: Drafts;
  submit_input(text: string, view?: View): Promise<boolean>;
  activate_view(id: string, focus?: boolean): void;
  minimize_view(id: string): void;
  close_conversation(view: View): void;
  close_context_menu(): void;
  set_draft(id: string, text: string): void;
  focus_composer(id: string): void;
}

export interface ContextMenuProps {
  request: ContextMenuRequest | null;
  snapshot: Snapshot | undefined;
  ready: boolean;
  workspace: ContextMenuWorkspace;
  run_command: RunCommand;
  open_dialog: (name: DialogName) => void;
  /** Opens the report dialog for the view and the line. */
  prepare_report: (view: View, line: Line | undefined) => void;
}

interface Item {
  label: string;
  disabled?: boolean;
  /** The item moves the focus itself, so closing the menu leaves it there. */
  keeps_focus?: boolean;
  run: () => void;
}

function select_transcript(view: View): void {
  const transcript = document.getElementById(`panel-${view.id}`)?.querySelector<HTMLElement>(".transcript");
  if (!transcript) return;
  transcript.focus({ preventScroll: true });
  const range = document.createRange();
  range.selectNodeContents(transcript);
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

function menu_items(props: ContextMenuProps, request: ContextMenuRequest): Item[] {
  const { workspace, snapshot } = props;
  const { view, target } = request;
  const mapping = snapshot?.mapping ?? "ascii";
  const items: Item[] = [];
  if (request.kind === "member" || request.kind === "message") {
    const folded = fold_nick(target ?? "", mapping);
    const ignored = snapshot?.ignored.some((name) => fold_nick(name, mapping) === folded) ?? false;
    const own = target !== undefined && folded === fold_nick(snapshot?.nickname ?? "", mapping);
    items.push({
      label: ignored ? "Stop ignoring user" : "Ignore user",
      disabled: !target || own,
      run: () => void workspace.submit_input(`/${ignored ? "unignore" : "ignore"} ${target}`, view),
    });
  }
  if (request.kind === "message") {
    items.push({ label: "Prepare report…", run: () => props.prepare_report(view, request.line) });
  }
  if (request.kind === "member") {
    items.push(
      { label: "Private conversation", run: () => void workspace.submit_input(`/query ${target}`, view) },
      {
        label: "Who is this?",
        disabled: !props.ready,
        run: () => {
          void workspace.submit_input(`/whois ${target}`, view);
          workspace.activate_view("status", true);
        },
      },
      {
        label: "Insert nickname",
        run: () => {
          workspace.set_draft(view.id, `${workspace.drafts.get()[view.id] ?? ""}${target}: `);
          workspace.focus_composer(view.id);
        },
      },
    );
  }
  if (request.kind === "window") {
    items.push(
      { label: "Activate / restore", run: () => workspace.activate_view(view.id, true) },
      { label: "Minimize", run: () => workspace.minimize_view(view.id) },
      {
        label: "Close conversation",
        disabled: view.kind === "status",
        run: () => workspace.close_conversation(view),
      },
    );
  }
  if (request.kind === "transcript") {
    items.push(
      {
        label: "Select transcript",
        keeps_focus: true,
        run: () => select_transcript(view),
      },
      {
        label: "Clear local transcript",
        run: () => void props.run_command("clear_view", { viewId: view.id }),
      },
      { label: "Appearance…", run: () => props.open_dialog("preferences") },
    );
  }
  return items;
}

/** The one pop-up menu of the workspace, on a member, a message, a transcript or a window. */
export function ContextMenu(props: ContextMenuProps) {
  const { request, workspace } = props;
  const menu = useRef<HTMLDivElement>(null);
  const keep_focus = useRef(false);
  const close = workspace.close_context_menu;
  // The menu's own size once drawn, for the request it was measured for: its items and the look
  // decide it, so the menu is placed inside the window before it is painted.
  const [measured, set_measured] = useState<{ request: ContextMenuRequest; size: Extent } | null>(null);

  useLayoutEffect(() => {
    const node = menu.current;
    if (!request || !node) return;
    const size = { width: node.offsetWidth, height: node.offsetHeight };
    if (size.width <= 0 || size.height <= 0) return;
    set_measured((previous) =>
      previous?.request === request &&
      previous.size.width === size.width &&
      previous.size.height === size.height
        ? previous
        : { request, size },
    );
  }, [request]);

  // The focus goes to the first item and, when this menu closes or another replaces it, back.
  useEffect(() => {
    if (!request) return undefined;
    const remembered = document.activeElement as HTMLElement | null;
    keep_focus.current = false;
    const frame = requestAnimationFrame(() => {
      menu.current?.querySelector<HTMLButtonElement>("button:not(:disabled)")?.focus();
    });
    const press = (event: PointerEvent) => {
      if (!menu.current?.contains(event.target as Node)) close();
    };
    const escape = (event: globalThis.KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("keydown", escape);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("keydown", escape);
      if (!keep_focus.current) remembered?.focus?.({ preventScroll: true });
    };
  }, [request, close]);

  if (!request) return null;

  const items = menu_items(props, request);
  const size = measured?.request === request ? measured.size : undefined;
  const { left, top } = menu_position(request.x, request.y, window.innerWidth, window.innerHeight, size);

  const keys = (event: KeyboardEvent) => {
    if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
    event.preventDefault();
    const enabled = Array.from(
      menu.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [],
    );
    if (enabled.length === 0) return;
    const at = enabled.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowDown" ? 1 : -1;
    const next =
      at === -1 ? (step === 1 ? 0 : enabled.length - 1) : (at + step + enabled.length) % enabled.length;
    enabled[next]?.focus();
  };

  return (
    <div
      ref={menu}
      className="context-menu menu-popup"
      role="menu"
      aria-label={`${request.kind} actions`}
      style={{ left, top }}
      onKeyDown={keys}
    >
      {items.map((item) => (
        <button
          key={item.label}
          type="button"
          role="menuitem"
          disabled={item.disabled}
          onClick={() => {
            if (item.keeps_focus) keep_focus.current = true;
            item.run();
            close();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
