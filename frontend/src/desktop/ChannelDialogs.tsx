import { useDesktop } from "../shared/desktop_context";
import { ChannelBrowser } from "../navigator/ChannelBrowser";
import { JoinCreateDialog } from "../channels/JoinCreateDialog";
import { useChannels, type ChannelMachine } from "../channels/use_channels";

export interface ChannelDialogsProps {
  /** The channel flows, which mount with these dialogs: both live as long as the desktop shows. */
  machine: ChannelMachine;
  /** The browser's refresh: "/list" in the active view while ready, else false at once. */
  refresh_directory: () => boolean | Promise<boolean>;
}

/** The Join, Create and Browse channels dialogs of the single-dialog set. */
export function ChannelDialogs({ machine, refresh_directory }: ChannelDialogsProps) {
  const { dialog, snapshot, ready, open_dialog, close_dialog } = useDesktop();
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
}
