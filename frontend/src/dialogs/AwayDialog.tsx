import type { FormEvent } from "react";
import { validate_text_field } from "../channels/text";
import { useDesktop } from "../shared/desktop_context";
import { RetroDialog, SubmitRow } from "../shared/RetroDialog";

export function AwayDialog({ reason, onReason }: { reason: string; onReason: (text: string) => void }) {
  const { drawn, ready, close_dialog, set_banner, submit_input } = useDesktop();
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!ready) return;
    const problem = validate_text_field(reason, drawn.get().snapshot?.away_limit ?? 390, "Away reason");
    if (problem) {
      set_banner(problem);
      return;
    }
    if (await submit_input(reason === "" ? "/away" : `/away ${reason}`)) close_dialog();
  };
  return (
    <RetroDialog title="Set Away" onClose={close_dialog}>
      <form onSubmit={(event) => void submit(event)}>
        <label htmlFor="away-reason">Reason (optional)</label>
        <input
          id="away-reason"
          data-dialog-focus
          placeholder="Getting food"
          value={reason}
          onChange={(event) => onReason(event.target.value)}
        />
        <p className="dialog-note">
          Your status changes only after server confirmation. Reconnecting starts Available; Away is not
          automatically restored.
        </p>
        <SubmitRow submit="Set Away" disabled={!ready} onCancel={close_dialog} />
      </form>
    </RetroDialog>
  );
}
