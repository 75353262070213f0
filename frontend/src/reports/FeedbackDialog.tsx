import { useState } from "react";
import { invoke_command } from "../bridge/commands";
import { FEEDBACK_MOST_BYTES } from "../bridge/command_limits";
import { trim_white_space } from "../channels/text";
import { RetroDialog } from "../shared/RetroDialog";
import { copy_text } from "./clipboard";
import { feedback_address, feedback_categories, feedback_details, feedback_problem } from "./feedback";

export interface FeedbackDialogProps {
  onClose: () => void;
  launchMail?: (category: string, message: string) => Promise<unknown>;
}

function open_feedback_mail(category: string, message: string): Promise<unknown> {
  return invoke_command("open_feedback_mail", { category, message });
}

/** Prepares a feedback e-mail that the user sends with their own mail program. */
export function FeedbackDialog({ onClose, launchMail = open_feedback_mail }: FeedbackDialogProps) {
  const [category, set_category] = useState(feedback_categories[0] ?? "");
  const [message, set_message] = useState("");
  const [notice, set_notice_text] = useState("");
  const [busy, set_busy] = useState(false);
  const [copy_open, set_copy_open] = useState(false);
  const details = feedback_details(category, message);

  // The manual-copy block opens with every notice and closes when a notice is cleared; in between
  // the user opens and closes it, and typing with no notice shown leaves it as it is.
  const set_notice = (text: string) => {
    if (text !== "") set_copy_open(true);
    else if (notice !== "") set_copy_open(false);
    set_notice_text(text);
  };

  const open_mail = async () => {
    const problem = feedback_problem(category, message);
    if (problem) {
      set_notice(problem);
      return;
    }
    set_busy(true);
    try {
      await launchMail(category, message);
      set_notice(
        "Your mail application was asked to open. Send the email there. Nothing has been sent by Quorvel. If no window opened, copy the details below.",
      );
    } catch {
      set_notice(
        "Could not open a mail application. Copy the details below into your email service and send it yourself.",
      );
    }
    set_busy(false);
  };

  const copy = async () => {
    try {
      await copy_text(details);
      set_notice("Email details copied. Paste them into your email service; nothing has been sent.");
    } catch {
      set_notice("Select and copy the email details below manually. Nothing has been sent.");
    }
  };

  return (
    <RetroDialog title="Feedback & Suggestions" onClose={onClose}>
      <p>
        Have an idea or found a problem? Prepare an email to <b>{feedback_address}</b>. You send it yourself.
      </p>
      <label htmlFor="feedback-category">Category</label>
      <select
        id="feedback-category"
        data-dialog-focus
        value={category}
        onChange={(event) => {
          set_category(event.target.value);
          set_notice("");
        }}
      >
        {feedback_categories.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      <label htmlFor="feedback-message">Your message</label>
      <textarea
        id="feedback-message"
        rows={5}
        maxLength={FEEDBACK_MOST_BYTES}
        value={message}
        onChange={(event) => {
          set_message(event.target.value);
          set_notice("");
        }}
      />
      <p className="dialog-note">
        No logs, system information or personal details are attached automatically. Please do not include
        passwords or private conversations.
      </p>
      <p className="feedback-notice" role="status">
        {notice}
      </p>
      <details
        className="feedback-copy"
        open={copy_open}
        onToggle={(event) => set_copy_open(event.currentTarget.open)}
      >
        <summary>Email details / manual copy</summary>
        <textarea
          readOnly
          rows={5}
          aria-label="Email details"
          value={details}
          onFocus={(event) => event.currentTarget.select()}
        />
      </details>
      <div className="dialog-buttons">
        <button type="button" disabled={busy} onClick={() => void open_mail()}>
          Open Email App
        </button>
        <button type="button" disabled={trim_white_space(message) === ""} onClick={() => void copy()}>
          Copy Email Details
        </button>
        <button type="button" onClick={onClose}>
          Cancel
        </button>
      </div>
    </RetroDialog>
  );
}
