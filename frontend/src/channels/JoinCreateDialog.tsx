import type { FormEvent } from "react";
import { RetroDialog } from "../shared/RetroDialog";
import { game_catalogue } from "./catalogue";
import { build_create_name } from "./names";

export interface JoinCreateDialogProps {
  create: boolean;
  gameId: string;
  onGameChange: (id: string) => void;
  value: string;
  onChange: (text: string) => void;
  topic: string;
  onTopic: (text: string) => void;
  topicLimit: number;
  ready: boolean;
  joining: string | null;
  checking: boolean;
  error: string;
  onSubmit: () => void;
  onClose: () => void;
}

/** The Join dialog and the Create dialog: one form in two modes. */
export function JoinCreateDialog(props: JoinCreateDialogProps) {
  const { create, value, ready, joining, checking, error } = props;
  const busy = joining !== null || checking;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (ready && !busy) props.onSubmit();
  };
  const preview = create && value !== "" ? build_create_name(value, props.gameId) : null;

  return (
    <RetroDialog title={create ? "Create Channel" : "Join a channel"} onClose={props.onClose}>
      <form onSubmit={submit}>
        <p>
          {create
            ? "Choose a name for a temporary public channel. Existing channels will not be joined by this action."
            : "Enter a channel name to join it. A new public channel starts when the name is not in use."}
        </p>
        {create && (
          <>
            <label htmlFor="create-game">Game</label>
            <select
              id="create-game"
              value={props.gameId}
              disabled={busy}
              onChange={(event) => props.onGameChange(event.target.value)}
            >
              <option value="">Other Games / General</option>
              {game_catalogue.map((game) => (
                <option key={game.id} value={game.id}>
                  {game.name}
                </option>
              ))}
            </select>
          </>
        )}
        <label htmlFor="dialog-channel">Channel name</label>
        <input
          id="dialog-channel"
          data-dialog-focus
          maxLength={120}
          placeholder="fishing"
          aria-describedby="channel-name-help channel-temporary-note"
          aria-invalid={error !== ""}
          value={value}
          disabled={busy}
          onChange={(event) => props.onChange(event.target.value)}
        />
        {preview && (
          <p className="dialog-note">
            Channel: {"target" in preview ? preview.target : "Enter a valid name"}
          </p>
        )}
        {create && (
          <>
            <label htmlFor="create-topic">Channel topic (optional)</label>
            <input
              id="create-topic"
              placeholder="What is this channel about?"
              aria-describedby="create-topic-help"
              value={props.topic}
              disabled={busy}
              onChange={(event) => props.onTopic(event.target.value)}
            />
            <p id="create-topic-help" className="dialog-note">
              Up to {props.topicLimit} UTF-8 bytes. The server must permit topic changes. If denied, your
              channel stays usable.
            </p>
          </>
        )}
        <p id="channel-name-help" className="dialog-note">
          {create
            ? "For example: Ganking now westfall. Spaces become hyphens in the server name. No commas or colons."
            : "For example: fishing or #fishing. No spaces, commas or colons."}
        </p>
        <p id="channel-temporary-note" className="dialog-note">
          Public channels are temporary: they disappear when everyone leaves. Creating one gives you no
          ownership or operator privileges. Official channels are managed centrally.
        </p>
        {!ready && <p className="dialog-note">Connect before joining a channel.</p>}
        {checking && (
          <p className="dialog-note" role="status">
            Checking channel availability with the server...
          </p>
        )}
        {joining !== null && (
          <p className="dialog-note" role="status">
            Joining {joining} — waiting for server confirmation…
          </p>
        )}
        {error !== "" && (
          <p className="dialog-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="submit" className="default-button" disabled={!ready || busy}>
            {create ? "Create" : "Join"}
          </button>
          <button type="button" onClick={props.onClose}>
            {joining !== null ? "Close" : "Cancel"}
          </button>
        </div>
      </form>
    </RetroDialog>
  );
}
