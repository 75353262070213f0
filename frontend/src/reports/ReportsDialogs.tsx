import { invoke_command } from "../bridge/commands";
import { useDesktop } from "../shared/desktop_context";
import { FeedbackDialog } from "./FeedbackDialog";
import { IgnoredDialog } from "./IgnoredDialog";

/** Stops ignoring a nickname; invoked directly so that a refusal shows inside the dialog. */
function unignore(nickname: string): Promise<unknown> {
  return invoke_command("execute", { input: `/unignore ${nickname}`, target: "Status" });
}

/** The Feedback and Ignored nicknames dialogs of the single-dialog set. */
export function ReportsDialogs() {
  const { dialog, snapshot, close_dialog } = useDesktop();
  if (dialog === "feedback") return <FeedbackDialog onClose={close_dialog} />;
  if (dialog === "ignored") {
    return <IgnoredDialog snapshot={snapshot} remove={unignore} close={close_dialog} />;
  }
  return null;
}
