import { memo, useMemo, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { useSelected, type Store } from "../bridge/store";
import { INPUT_MOST_BYTES } from "../bridge/command_limits";
import type { ViewKind } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import { remember } from "./input_history";

/**
 * Every window's unsent input, by view id, in a store of its own: a key in one input line renders
 * that line alone, and no window, tab strip or menu around it.
 */
export type Drafts = Store<Readonly<Record<string, string>>>;

interface ComposerProps {
  /** The view's id and kind alone, so that a snapshot with new lines does not render the input. */
  view_id: string;
  kind: ViewKind;
  ready: boolean;
  nickname: string;
  drafts: Drafts;
  onDraft: (text: string) => void;
  onSubmit: (text: string) => Promise<boolean>;
}

const BLANK = /^\p{White_Space}*$/u;

function ComposerView({ view_id, kind, ready, nickname, drafts, onDraft, onSubmit }: ComposerProps) {
  const own_draft = useMemo(() => (all: Readonly<Record<string, string>>) => all[view_id] ?? "", [view_id]);
  const draft = useSelected(drafts, own_draft);
  const [history, set_history] = useState<string[]>([]);
  const index = useRef(-1);
  const saved_draft = useRef("");
  const input = useRef<HTMLInputElement>(null);
  const archived = kind === "archive";
  const send_disabled = archived || (!ready && !draft.startsWith("/"));
  const prompt = nickname || "Guest";

  const keys = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === "ArrowUp" && history.length > 0) {
      event.preventDefault();
      if (index.current === -1) saved_draft.current = draft;
      index.current = Math.min(index.current + 1, history.length - 1);
      onDraft(history[index.current]!);
    } else if (event.key === "ArrowDown" && index.current >= 0) {
      event.preventDefault();
      index.current -= 1;
      onDraft(index.current === -1 ? saved_draft.current : history[index.current]!);
    }
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (send_disabled) return;
    const text = draft;
    if (BLANK.test(text)) return;
    const form = event.currentTarget;
    if (!(await onSubmit(text))) return;
    set_history((previous) => remember(previous, text));
    index.current = -1;
    // The session has answered: the line and the window are read as they are shown now.
    if (input.current?.value === text) onDraft("");
    const focused_inside = form.contains(document.activeElement);
    const still_active = form.closest(".active-window") !== null;
    if (still_active && focused_inside && !document.querySelector("dialog[open]")) {
      input.current?.focus({ preventScroll: true });
    }
  };

  return (
    <form className="composer" onSubmit={(event) => void submit(event)}>
      <span className="input-prompt" title={prompt}>
        <span className="composer-nick" dir="auto">
          {prompt}
        </span>
        <span className="prompt-mark">›</span>
      </span>
      <input
        ref={input}
        id={`input-${view_id}`}
        aria-label="Message or command"
        autoComplete="off"
        maxLength={INPUT_MOST_BYTES}
        placeholder={kind === "status" ? "Enter a command, or /help" : "Type a message…"}
        disabled={archived}
        value={draft}
        onChange={(event) => {
          index.current = -1;
          onDraft(event.target.value);
        }}
        onKeyDown={keys}
      />
      <button type="submit" aria-label="Send" disabled={send_disabled}>
        <PixelIcon name="send" />
        <span className="send-label">Send</span>
      </button>
    </form>
  );
}

/** The input line of one window, with its own history of earlier inputs. */
export const Composer = memo(ComposerView);
