import { memo, useMemo, useRef, useState } from "react";
import type { Line, View } from "../bridge/types";
import { useAfterTyping } from "../shared/typing_pause";
import { RetroDialog } from "../shared/RetroDialog";
import { copy_text } from "./clipboard";
import { build_report_text, is_private_view, reportable_lines } from "./report_text";

// An option's caption is plain text, where only the isolate marks keep a direction override in
// the sender from reordering the message after it.
const isolated = (text: string) => `\u2068${text}\u2069`;

// The options change only with the view: a key in the note renders none of them.
const LineOptions = memo(function LineOptions({ lines }: { lines: Line[] }) {
  return lines.map((candidate) => (
    <option key={candidate.id} value={candidate.id}>
      {isolated(candidate.sender)}: {isolated(candidate.text.slice(0, 80))}
    </option>
  ));
});

export interface ReportDialogProps {
  view: View;
  /** The line to preselect; the last reportable line when none. */
  initial: Line | null;
  close: () => void;
}

/** Prepares, for one chosen message, a plain text that the user reviews and shares by their own means. */
export function ReportDialog({ view, initial, close }: ReportDialogProps) {
  const lines = useMemo(() => reportable_lines(view), [view]);
  const [selected_id, set_selected_id] = useState<number | null>(
    () => initial?.id ?? lines.at(-1)?.id ?? null,
  );
  const [note, set_note] = useState("");
  const [consent, set_consent] = useState(false);
  const [notice, set_notice] = useState("");
  const preview_ref = useRef<HTMLTextAreaElement>(null);
  const line = lines.find((candidate) => candidate.id === selected_id);
  const personal = is_private_view(view);
  // The preview follows the note once the typing pauses, so that a key in the note paints the
  // note alone; leaving the note shows it whole before anything can copy it.
  const [shown_note, show_note] = useAfterTyping(note);
  const preview = line ? build_report_text(view, line, shown_note) : "No message selected.";
  const can_copy = line !== undefined && (!personal || consent);

  const select_preview = () => {
    preview_ref.current?.focus();
    preview_ref.current?.select();
  };

  const copy = async () => {
    if (!can_copy) return;
    try {
      await copy_text(preview);
      set_notice("Copied locally. Nothing was sent. Choose carefully who you share it with.");
    } catch {
      select_preview();
      set_notice(
        "Automatic copy failed. The preview is selected; use Ctrl+C to copy it manually. Nothing was sent.",
      );
    }
  };

  return (
    <RetroDialog title="Prepare report — local only" onClose={close} wide>
      <p>
        Quorvel has no reporting destination yet. This prepares text for you to review and share yourself. It
        does not contact an operator or send a report.
      </p>
      <label htmlFor="report-line">Selected message</label>
      <select
        id="report-line"
        data-dialog-focus
        value={selected_id ?? ""}
        onChange={(event) => {
          set_selected_id(Number(event.target.value));
          set_consent(false);
          set_notice("");
        }}
      >
        <LineOptions lines={lines} />
      </select>
      <label htmlFor="report-note">Your note (optional)</label>
      <textarea
        id="report-note"
        rows={3}
        maxLength={1000}
        value={note}
        onChange={(event) => {
          set_note(event.target.value);
          set_notice("");
        }}
        onBlur={show_note}
      />
      <label htmlFor="report-preview">Exact report preview</label>
      <textarea
        id="report-preview"
        ref={preview_ref}
        className="report-preview"
        aria-label="Exact report preview"
        readOnly
        rows={12}
        value={preview}
      />
      <p>
        Includes this message only, its nickname, conversation and local receive time. No surrounding
        messages, account, host or IP information is added. Closing discards this draft.
      </p>
      {personal && (
        <label className="checkbox">
          <input
            type="checkbox"
            checked={consent}
            onChange={(event) => {
              set_consent(event.target.checked);
              set_notice("");
            }}
          />
          I choose to copy this private message for sharing.
        </label>
      )}
      {notice !== "" && <p role="status">{notice}</p>}
      <div className="dialog-actions">
        <button type="button" disabled={!can_copy} onClick={() => void copy()}>
          Copy report
        </button>
        <button type="button" disabled={!can_copy} onClick={select_preview}>
          Select preview
        </button>
        <button type="button" onClick={close}>
          Close
        </button>
      </div>
    </RetroDialog>
  );
}
