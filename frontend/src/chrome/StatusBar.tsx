import type { Snapshot, View } from "../bridge/types";
import { PixelIcon } from "../icons/PixelIcon";
import { member_count } from "../shared/member_count";
import { led_class } from "./connection";

export interface StatusBarProps {
  snapshot: Snapshot | undefined;
  active_view: View | undefined;
  onSafety: () => void;
}

function away_suffix(snapshot: Snapshot | undefined): string {
  if (snapshot?.status !== "ready" || snapshot.away === null) return "";
  return snapshot.away ? " — Away" : " — Available";
}

function target_text(view: View | undefined) {
  if (!view) return "Workspace";
  const name = <bdi>{view.name}</bdi>;
  if (view.kind !== "channel") return name;
  return (
    <>
      {name}
      {view.joined ? ` · ${member_count(view.members.length)}` : " · not joined"}
    </>
  );
}

function security_text(snapshot: Snapshot | undefined): string {
  if (snapshot?.status === "ready") return "TLS verified";
  if (snapshot !== undefined && snapshot.status !== "offline") return "Establishing secure connection";
  return "Secure connection required";
}

export function StatusBar({ snapshot, active_view, onSafety }: StatusBarProps) {
  const ignored = snapshot?.ignored_messages ?? 0;
  const flood = snapshot?.flood_messages ?? 0;
  const filtering = (snapshot?.ignored.length ?? 0) > 0 || ignored > 0 || flood > 0;
  return (
    <footer className="statusbar">
      <span className="connection-segment">
        <span className={led_class(snapshot)} />
        <span data-testid="connection-state">{snapshot?.status ?? "starting"}</span>
      </span>
      <span className="nick-segment">
        <PixelIcon name="nick" />
        {snapshot?.nickname ? <bdi>{snapshot.nickname}</bdi> : "No nickname"}
        {away_suffix(snapshot)}
      </span>
      <span className="target-segment">{target_text(active_view)}</span>
      <span className="secure-segment">{security_text(snapshot)}</span>
      {filtering && (
        <button
          type="button"
          className="safety-notice"
          aria-label="Local safety filters"
          title={`Review filters: ${ignored} ignored and ${flood} burst messages hidden`}
          onClick={onSafety}
        >
          Safety · {ignored + flood} hidden
        </button>
      )}
      <span className="resize-grip" aria-hidden="true" />
    </footer>
  );
}
