import type { CSSProperties, FormEvent } from "react";
import type { Preferences, Theme } from "../bridge/types";
import { default_preferences } from "../shared/default_preferences";
import { useDesktop } from "../shared/desktop_context";
import { FONT_SIZES, font_size_label } from "./font_sizes";
import { RetroDialog, SubmitRow } from "../shared/RetroDialog";

export interface PreferencesDialogProps {
  draft: Preferences;
  onDraft: (draft: Preferences) => void;
}

type Flag = "timestamps" | "colored_nicks" | "show_members";

const FLAGS: [Flag, string][] = [
  ["timestamps", "Show local receive times"],
  ["colored_nicks", "Colored nicknames"],
  ["show_members", "Show channel member lists"],
];

function preview_style(draft: Preferences): CSSProperties {
  const midnight = draft.theme === "midnight";
  return {
    background: midnight ? "#050709" : "#080808",
    color: midnight ? "#e6e6e4" : "#f1f1ed",
    fontSize: midnight
      ? `${draft.font_size}px`
      : `calc(var(--classic-chat-size, 22px) * ${draft.font_size} / 14)`,
  };
}

export function PreferencesDialog({ draft, onDraft }: PreferencesDialogProps) {
  const { busy, set_busy, saved_layouts, set_preferences, run_command, close_dialog } = useDesktop();
  const edit = (change: Partial<Preferences>) => onDraft({ ...draft, ...change });

  const apply = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    set_busy(true);
    const record = { ...draft, layouts: saved_layouts };
    if (await run_command("save_preferences", { preferences: record })) {
      set_preferences(record);
      close_dialog();
    }
    set_busy(false);
  };

  return (
    <RetroDialog title="Quorvel preferences" onClose={close_dialog}>
      <form onSubmit={(event) => void apply(event)}>
        <fieldset>
          <legend>Conversation appearance</legend>
          <label htmlFor="theme">Chat background</label>
          <select
            id="theme"
            data-dialog-focus
            value={draft.theme}
            onChange={(event) => edit({ theme: event.target.value as Theme })}
          >
            <option value="classic">Quorvel Classic — black background</option>
            <option value="midnight">Quorvel Dark Fantasy — dark background</option>
          </select>
          <label htmlFor="font-size">Message text size</label>
          <select
            id="font-size"
            value={draft.font_size}
            onChange={(event) => edit({ font_size: Number(event.target.value) })}
          >
            {FONT_SIZES.map((size) => (
              <option key={size} value={size}>
                {font_size_label(size, draft.theme)}
              </option>
            ))}
          </select>
          {FLAGS.map(([flag, label]) => (
            <label key={flag} className="check-label">
              <input
                type="checkbox"
                checked={draft[flag]}
                onChange={(event) => edit({ [flag]: event.target.checked })}
              />
              {label}
            </label>
          ))}
        </fieldset>
        <div className="preview-line" aria-label="Font preview" style={preview_style(draft)}>
          Aa Bb 123 · æøå Ω — text size preview
        </div>
        <p className="dialog-note">
          Appearance and window layouts are saved locally.
          <br />
          Messages, drafts and input history are not saved.
        </p>
        <SubmitRow submit="Apply" disabled={busy} onCancel={close_dialog}>
          <button type="button" onClick={() => onDraft({ ...default_preferences(), layouts: draft.layouts })}>
            Defaults
          </button>
        </SubmitRow>
      </form>
    </RetroDialog>
  );
}
