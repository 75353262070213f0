import type { FormEvent } from "react";
import { NICKNAME_MOST_BYTES } from "../bridge/command_limits";
import { useDesktop } from "../shared/desktop_context";
import { RetroDialog, SubmitRow } from "../shared/RetroDialog";

export interface PersonDialogProps {
  mode: "query" | "nickname";
  value: string;
  onChange: (value: string) => void;
}

const MODES = {
  query: {
    title: "Private conversation",
    label: "Who would you like to talk to?",
    note: "Messages are routed through your current connection.",
    submit: "Open conversation",
    command: "/query ",
  },
  nickname: {
    title: "Change nickname",
    label: "New nickname",
    note: "The server must accept the new nickname.",
    submit: "Change",
    command: "/nick ",
  },
} as const;

/** Private conversation and Change nickname: one dialog in two modes. */
export function PersonDialog({ mode, value, onChange }: PersonDialogProps) {
  const { close_dialog, submit_input } = useDesktop();
  const text = MODES[mode];
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (await submit_input(text.command + value)) close_dialog();
  };
  return (
    <RetroDialog title={text.title} onClose={close_dialog}>
      <form onSubmit={(event) => void submit(event)}>
        <label htmlFor="person-input">{text.label}</label>
        <input
          id="person-input"
          data-dialog-focus
          maxLength={NICKNAME_MOST_BYTES}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
        <p className="dialog-note">{text.note}</p>
        <SubmitRow submit={text.submit} onCancel={close_dialog} />
      </form>
    </RetroDialog>
  );
}
