import { memo } from "react";
import { invoke_command } from "../bridge/commands";
import type { Snapshot } from "../bridge/types";
import { useDesktop, useDrawnSnapshot } from "../shared/desktop_context";
import { FeedbackDialog } from "./FeedbackDialog";
import { IgnoredDialog } from "./IgnoredDialog";

/** Stops ignoring a nickname; invoked directly so that a refusal shows inside the dialog. */
function unignore(nickname: string): Promise<unknown> {
  return invoke_command("execute", { input: `/unignore ${nickname}`, target: "Status" });
}

// The parts of a snapshot that the Ignored nicknames dialog shows.
function same_ignoring(before: Snapshot | undefined, after: Snapshot | undefined): boolean {
  return (
    before === after ||
    (before !== undefined &&
      after !== undefined &&
      before.ignored === after.ignored &&
      before.ignored_messages === after.ignored_messages &&
      before.flood_messages === after.flood_messages)
  );
}

/** The Feedback and Ignored nicknames dialogs of the single-dialog set. */
export const ReportsDialogs = memo(function ReportsDialogs() {
  const { dialog, close_dialog } = useDesktop();
  const snapshot = useDrawnSnapshot(same_ignoring);
  if (dialog === "feedback") return <FeedbackDialog onClose={close_dialog} />;
  if (dialog === "ignored") {
    return <IgnoredDialog snapshot={snapshot} remove={unignore} close={close_dialog} />;
  }
  return null;
});
