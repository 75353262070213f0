import { useCallback, useEffect, useRef, useState } from "react";
import {
  updater_check,
  updater_download,
  updater_install,
  updater_release,
  UPDATE_CHECK_TIMEOUT_MS,
  UPDATE_DOWNLOAD_TIMEOUT_MS,
} from "../bridge/commands";
import { create_channel } from "../bridge/shell";
import type { DownloadEvent, UpdateOffer } from "../bridge/types";
import { RetroDialog } from "../shared/RetroDialog";

/** The page-level event that asks for a manual update check. */
export const CHECK_UPDATES_EVENT = "quorvel-check-updates";
export const FIRST_CHECK_DELAY_MS = 3_000;
export const CHECK_INTERVAL_MS = 21_600_000;
const NOTES_LIMIT = 8_000;

export function request_update_check(): void {
  window.dispatchEvent(new Event(CHECK_UPDATES_EVENT));
}

export type UpdatePhase =
  "idle" | "checking" | "available" | "downloading" | "verifying" | "installing" | "error";

interface UpdateState {
  open: boolean;
  phase: UpdatePhase;
  new_version: string;
  current_version: string;
  notes: string;
  message: string;
  downloaded: number;
  total: number | null;
}

const INITIAL: UpdateState = {
  open: false,
  phase: "idle",
  new_version: "",
  current_version: "",
  notes: "",
  message: "",
  downloaded: 0,
  total: null,
};

const BUSY: UpdatePhase[] = ["downloading", "verifying", "installing"];

const MESSAGES = {
  checking: "Checking for updates...",
  current: "Quorvel is up to date.",
  check_failed: "Unable to check for updates. Check your connection and try again later.",
  downloading: "Downloading update. Signature verification is required before installation.",
  verifying: "Verifying update signature...",
  installing:
    "Signature verified. Installing update and restarting Quorvel automatically. Your chat connection will be interrupted.",
  failed:
    "Update failed or its signature could not be verified. No unverified update will be installed. Check for updates again to retry.",
};

/** Always mounted; shows itself when a check has something to say. */
export function UpdateDialog() {
  const [state, set_state] = useState<UpdateState>(INITIAL);
  const update = (change: Partial<UpdateState>) => set_state((s) => ({ ...s, ...change }));
  // At most one check or one download-and-install runs; triggers meanwhile are dropped.
  const running = useRef(false);
  const handle = useRef<number | null>(null);
  const mounted = useRef(false);
  const update_now = useRef<HTMLButtonElement>(null);

  const take_handle = () => {
    const taken = handle.current;
    handle.current = null;
    if (taken !== null) updater_release(taken);
  };

  const check = useCallback(async (manual: boolean) => {
    if (running.current) return;
    if (handle.current !== null) {
      if (manual) update({ open: true });
      return;
    }
    running.current = true;
    if (manual) update({ open: true, phase: "checking", message: MESSAGES.checking });
    let offer: UpdateOffer | null;
    try {
      offer = await updater_check(UPDATE_CHECK_TIMEOUT_MS).finally(() => {
        running.current = false;
      });
    } catch {
      if (manual && mounted.current) update({ phase: "error", message: MESSAGES.check_failed });
      return;
    }
    if (!mounted.current) {
      if (offer) updater_release(offer.handle);
      return;
    }
    if (offer) {
      handle.current = offer.handle;
      update({
        open: true,
        phase: "available",
        new_version: offer.version,
        current_version: offer.currentVersion,
        notes: offer.body ? offer.body.slice(0, NOTES_LIMIT) : "Maintenance and improvements.",
        message: "",
      });
    } else if (manual) {
      update({ phase: "idle", message: MESSAGES.current });
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    const first = setTimeout(() => void check(false), FIRST_CHECK_DELAY_MS);
    const periodic = setInterval(() => void check(false), CHECK_INTERVAL_MS);
    const manual = () => void check(true);
    window.addEventListener(CHECK_UPDATES_EVENT, manual);
    return () => {
      mounted.current = false;
      clearTimeout(first);
      clearInterval(periodic);
      window.removeEventListener(CHECK_UPDATES_EVENT, manual);
      take_handle();
    };
  }, [check]);

  // Never rejects: a failure drops the offer and says so.
  const download_and_install = async (offered: number) => {
    try {
      const progress = create_channel<DownloadEvent>((event) => {
        if (!mounted.current) return;
        if (event.event === "Started") update({ total: event.data.contentLength });
        else if (event.event === "Progress")
          set_state((s) => ({ ...s, downloaded: s.downloaded + event.data.chunkLength }));
        else update({ phase: "verifying", message: MESSAGES.verifying });
      });
      await updater_download(offered, progress, UPDATE_DOWNLOAD_TIMEOUT_MS);
      if (!mounted.current) return;
      update({ phase: "installing", message: MESSAGES.installing });
      await updater_install(offered);
    } catch {
      take_handle();
      if (mounted.current) update({ phase: "error", message: MESSAGES.failed });
    }
  };

  const install = async () => {
    const offered = handle.current;
    if (running.current || offered === null) return;
    running.current = true;
    update({ phase: "downloading", downloaded: 0, total: null, message: MESSAGES.downloading });
    await download_and_install(offered);
    running.current = false;
  };

  // Update Now takes the focus whenever an offer is shown, also when it arrives in a dialog that
  // is already open (a manual check, or a silent one while the dialog shows).
  const offered = state.open && state.phase === "available";
  useEffect(() => {
    if (offered) update_now.current?.focus({ preventScroll: true });
  }, [offered]);

  const dismiss = () => {
    if (running.current) return;
    take_handle();
    update({ open: false, phase: "idle" });
  };

  if (!state.open) return null;
  const { phase } = state;
  const busy = BUSY.includes(phase);
  const offering = phase === "available" || busy;
  const known_total = state.total !== null && state.total > 0 ? state.total : null;
  return (
    <RetroDialog title={offering ? "Quorvel — Update Available" : "Quorvel Updates"} onClose={dismiss}>
      {state.new_version && offering && (
        <>
          <p>
            <strong>A new version of Quorvel is available!</strong>
          </p>
          <p>{`Current version: ${state.current_version} · New version: ${state.new_version}`}</p>
          <div className="update-notes" style={{ whiteSpace: "pre-wrap", maxHeight: 160, overflowY: "auto" }}>
            {state.notes}
          </div>
          {phase === "available" && (
            <p>Update Now will close and restart Quorvel. Choose Later to keep chatting.</p>
          )}
        </>
      )}
      {state.message && (
        <p role="status" aria-live="polite">
          {state.message}
        </p>
      )}
      {phase === "downloading" &&
        (known_total !== null ? (
          <div>
            <progress
              aria-label="Update download progress"
              value={Math.min(state.downloaded, known_total)}
              max={known_total}
            />
            <p>{`${Math.floor(Math.min(state.downloaded / known_total, 1) * 100)}%`}</p>
          </div>
        ) : (
          <div>
            <progress aria-label="Update download progress" max={1} />
            <p>{`${state.downloaded.toLocaleString()} bytes downloaded`}</p>
          </div>
        ))}
      <div className="dialog-actions">
        {phase === "available" && (
          <button
            ref={update_now}
            type="button"
            className="default-button"
            data-dialog-focus
            onClick={() => void install()}
          >
            Update Now
          </button>
        )}
        <button type="button" disabled={busy || phase === "checking"} onClick={dismiss}>
          {phase === "available" ? "Later" : "Close"}
        </button>
      </div>
    </RetroDialog>
  );
}
