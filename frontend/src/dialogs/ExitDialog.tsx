import { useDesktop } from "../shared/desktop_context";
import { RetroDialog } from "../shared/RetroDialog";

export function ExitDialog() {
  const { active, close_dialog, run_command } = useDesktop();
  return (
    <RetroDialog title="Exit Quorvel?" onClose={close_dialog}>
      <p>{active ? "Disconnect and close Quorvel?" : "Close Quorvel?"}</p>
      <p className="dialog-note">Unsent drafts and conversation buffers are not saved.</p>
      <div className="dialog-actions">
        <button type="button" data-dialog-focus onClick={close_dialog}>
          Stay
        </button>
        <button
          type="button"
          onClick={() => void run_command("window_action", { request: { action: "close" } })}
        >
          Exit
        </button>
      </div>
    </RetroDialog>
  );
}
