import { useEffect, useRef, type FormEvent } from "react";
import { NICKNAME_MOST_BYTES } from "../bridge/command_limits";
import { same_frame } from "../bridge/frame";
import { ErrorFeedback } from "../shared/ErrorFeedback";
import { useDesktop, useDrawnSnapshot } from "../shared/desktop_context";
import { PixelIcon } from "../icons/PixelIcon";
import { RetroDialog, SubmitRow } from "../shared/RetroDialog";

export interface ConnectDialogProps {
  nickname: string;
  onNickname: (nickname: string) => void;
  onSubmit: () => void;
}

export function ConnectDialog({ nickname, onNickname, onSubmit }: ConnectDialogProps) {
  const { ready, active, busy, banner, preferences_loaded, close_dialog } = useDesktop();
  const snapshot = useDrawnSnapshot(same_frame);
  const field = useRef<HTMLInputElement>(null);
  const retry = snapshot?.status === "registering" && !!snapshot.nickname_error;
  const error = banner || snapshot?.nickname_error || snapshot?.error || "";

  // The server refused the nickname during registration: the field is where the answer goes.
  useEffect(() => {
    if (retry) field.current?.focus({ preventScroll: true });
  }, [retry, snapshot?.status, snapshot?.nickname_error]);

  const caption = retry ? "Try nickname" : active ? "Connecting…" : "Connect";
  const disabled = busy || !preferences_loaded || !snapshot || (active && !retry);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!disabled && nickname !== "") onSubmit();
  };

  return (
    <RetroDialog title="Connect to Quorvel" onClose={close_dialog}>
      <div className="connection-intro">
        <PixelIcon name="connect" />
        <div>
          <strong>Good company. Great conversations.</strong>
          <p>Choose a nickname and join the community.</p>
        </div>
      </div>
      <form onSubmit={submit}>
        <fieldset>
          <legend>Your connection</legend>
          <label htmlFor="nickname">Choose a nickname</label>
          <input
            ref={field}
            id="nickname"
            data-dialog-focus
            required
            maxLength={NICKNAME_MOST_BYTES}
            autoComplete="off"
            value={nickname}
            onChange={(event) => onNickname(event.target.value)}
          />
        </fieldset>
        <dl className="connection-details">
          <dt>Network</dt>
          <dd>Quorvel</dd>
          <dt>Server</dt>
          <dd>{snapshot ? snapshot.endpoint : "Loading configuration…"}</dd>
          <dt>Security</dt>
          <dd>{ready ? "TLS certificate verified" : "TLS required — not connected"}</dd>
        </dl>
        <p className="dialog-note">Guest access. No game account required.</p>
        {error && (
          <div className="dialog-error" role="alert">
            <ErrorFeedback error={error} />
          </div>
        )}
        <SubmitRow submit={caption} disabled={disabled} onCancel={close_dialog} />
      </form>
    </RetroDialog>
  );
}
