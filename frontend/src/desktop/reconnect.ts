import type { Snapshot } from "../bridge/types";
import type { RunCommand } from "../shared/run_command";

/**
 * File, Reconnect: with the nickname the snapshot showed when chosen, disconnect first while the
 * session is active (a failed disconnect does not stop the connect), then connect.
 */
export async function reconnect_session(
  snapshot: Snapshot | undefined,
  run_command: RunCommand,
): Promise<void> {
  const nickname = snapshot?.nickname ?? "";
  if (nickname === "") return;
  if (snapshot && snapshot.status !== "offline") await run_command("disconnect");
  await run_command("connect", { nickname });
}
