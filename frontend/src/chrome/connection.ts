import type { Snapshot } from "../bridge/types";

export function connection_word(snapshot: Snapshot | undefined): string {
  switch (snapshot?.status) {
    case "ready":
      return "Connected";
    case "registering":
      return "Registering nickname";
    case "reconnecting":
      return "Reconnecting";
    case "connecting":
      return "Connecting securely";
    default:
      return "Disconnected";
  }
}

/** The connection light's classes: lit when ready, pending while active but not ready. */
export function led_class(snapshot: Snapshot | undefined): string {
  if (snapshot?.status === "ready") return "connection-led live";
  if (snapshot !== undefined && snapshot.status !== "offline") return "connection-led pending";
  return "connection-led";
}
