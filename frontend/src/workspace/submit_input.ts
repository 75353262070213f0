import { WORDS } from "../bridge/contract";
import type { Snapshot, View } from "../bridge/types";
import { check_wire_budget } from "../shared/check_wire_budget";
import type { DialogName } from "../shared/dialog_name";
import type { RunCommand } from "../shared/run_command";

export interface PendingQuery {
  kind: "query";
  name: string;
}

export interface SubmitInputDeps {
  snapshot: Snapshot | undefined;
  open_dialog: (name: DialogName) => void;
  run_command: RunCommand;
  set_banner: (text: string) => void;
  set_pending_query: (pending: PendingQuery | null) => void;
  /** The join flow with confirmation tracking; `from_dialog` is false for a typed /join. */
  join_channel: (name: string, from_dialog: boolean) => Promise<boolean>;
}

const COMMAND = /^\/([^ ]+)(?: ([\s\S]*))?$/;

/**
 * The one path from typed text to the session's `execute`. Answers true when the text was handled
 * by the page or accepted by the session.
 */
export async function submit_input(
  text: string,
  view: View | undefined,
  deps: SubmitInputDeps,
): Promise<boolean> {
  const command = COMMAND.exec(text);
  const word = command?.[1]?.toLowerCase();
  const argument = command?.[2] ?? "";
  if (word === WORDS.help) {
    deps.open_dialog("help");
    return true;
  }
  if (word === WORDS.clear) {
    return view ? deps.run_command("clear_view", { viewId: view.id }) : false;
  }
  if (word === WORDS.join) return deps.join_channel(argument, false);
  if (word === WORDS.query) deps.set_pending_query({ kind: "query", name: argument });

  const plain = !text.startsWith("/");
  if (plain && view?.kind === "status") {
    deps.set_banner("Choose a channel or private conversation before sending a message.");
    return false;
  }
  // In a private conversation plain text travels as /msg to the peer, as typed /msg would.
  const line = plain && view?.kind === "query" ? `/${WORDS.msg} ${view.name} ${text}` : text;
  const target = view?.name ?? "Status";
  const refusal = check_wire_budget(line, target, deps.snapshot?.message_prefix);
  if (refusal !== undefined) {
    deps.set_banner(refusal);
    return false;
  }
  const accepted = await deps.run_command("execute", { input: line, target });
  if (!accepted) deps.set_pending_query(null);
  return accepted;
}
