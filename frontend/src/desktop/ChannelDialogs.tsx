import { memo } from "react";
import type { Snapshot } from "../bridge/types";
import { useDesktop, useDrawnSnapshot } from "../shared/desktop_context";
import { ChannelBrowser } from "../navigator/ChannelBrowser";
import { JoinCreateDialog } from "../channels/JoinCreateDialog";
import { useChannels, type ChannelMachine } from "../channels/use_channels";

export interface ChannelDialogsProps {
  /** The channel flows, which mount with these dialogs: both live as long as the desktop shows. */
  machine: ChannelMachine;
  /** The browser's refresh: "/list" in the active view while ready, else false at once. */
  refresh_directory: () => boolean | Promise<boolean>;
}

// The parts of a snapshot that these dialogs show: the topic limit and the browser's directory.
function same_directory(before: Snapshot | undefined, after: Snapshot | undefined): boolean {
  if (before === after) return true;
  if (before === undefined || after === undefined) return false;
  return (
    before.topic_limit === after.topic_limit &&
    before.mapping === after.mapping &&
    before.status === after.status &&
    before.epoch === after.epoch &&
    before.listing === after.listing &&
    before.directory === after.directory &&
    before.directory_generation === after.directory_generation &&
    before.directory_complete === after.directory_complete &&
    before.directory_truncated === after.directory_truncated &&
    before.directory_error === after.directory_error &&
    before.recovery_notice === after.recovery_notice
  );
}

/** The Join, Create and Browse channels dialogs of the single-dialog set. */
export const ChannelDialogs = memo(function ChannelDialogs({
  machine,
  refresh_directory,
}: ChannelDialogsProps) {
  const { dialog, ready, open_dialog, close_dialog } = useDesktop();
  const snapshot = useDrawnSnapshot(same_directory);
  const channels = useChannels(machine);
  const state = channels.state;
  if (dialog === "join" || dialog === "create") {
    const create = dialog === "create";
    return (
      <JoinCreateDialog
        key={dialog}
        create={create}
        gameId={state.create_game}
        onGameChange={channels.set_create_game}
        value={state.join_name}
        onChange={channels.set_join_name}
        topic={state.create_topic}
        onTopic={channels.set_create_topic}
        topicLimit={snapshot?.topic_limit ?? 390}
        ready={ready}
        joining={state.joining}
        checking={state.checking}
        error={state.dialog_error}
        onSubmit={() => void (create ? channels.create_channel() : channels.join_channel(state.join_name))}
        onClose={channels.close_join_dialog}
      />
    );
  }
  if (dialog === "channels") {
    return (
      <ChannelBrowser
        snapshot={snapshot ?? null}
        joining={state.joining}
        error={state.dialog_error}
        onJoin={(name) => void channels.join_channel(name)}
        onCreate={() => open_dialog("create")}
        onRefresh={refresh_directory}
        onClose={close_dialog}
      />
    );
  }
  return null;
});
