import { useState } from "react";
import { reason_text } from "../bridge/shell";
import type { Snapshot } from "../bridge/types";
import { RetroDialog } from "../shared/RetroDialog";

export interface IgnoredDialogProps {
  snapshot: Snapshot | undefined;
  remove: (nickname: string) => Promise<unknown>;
  close: () => void;
}

/** The session's ignore list and the counters of hidden messages. */
export function IgnoredDialog({ snapshot, remove, close }: IgnoredDialogProps) {
  const [error, set_error] = useState("");
  const ignored = snapshot?.ignored ?? [];
  const stop = (nickname: string) => {
    remove(nickname).catch((reason: unknown) => set_error(reason_text(reason)));
  };
  return (
    <RetroDialog title="Ignored nicknames" onClose={close}>
      <p>
        Local to this app session. New public and private messages are hidden; existing history remains.
        Nothing is blocked on the server.
      </p>
      <p>
        These are nickname rules, not verified people. Observed nickname changes are followed. Rules survive
        reconnects, but nicknames can belong to someone else. Closing the app clears the list.
      </p>
      {ignored.length > 0 ? (
        <ul className="ignore-list">
          {ignored.map((nickname) => (
            <li key={nickname}>
              <span dir="auto">{nickname}</span>
              <button type="button" onClick={() => stop(nickname)}>
                Stop ignoring <bdi>{nickname}</bdi>
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <p>No ignored nicknames. Right-click a member or message to ignore a nickname.</p>
      )}
      <p>
        Hidden this session: {snapshot?.ignored_messages ?? 0} ignored messages;{" "}
        {snapshot?.flood_messages ?? 0} burst messages. Burst protection recovers automatically and does not
        ban users.
      </p>
      {error !== "" && <p role="alert">{error}</p>}
      <div className="dialog-actions">
        <button type="button" data-dialog-focus onClick={close}>
          Close
        </button>
      </div>
    </RetroDialog>
  );
}
