import { invoke_command } from "../bridge/commands";
import type { CommandArguments, NativeCommand } from "../bridge/contract";
import { reason_text } from "../bridge/shell";

export type RunCommand = <C extends NativeCommand>(
  command: C,
  ...args: CommandArguments[C] extends Record<string, never> ? [] : [CommandArguments[C]]
) => Promise<boolean>;

/**
 * The page's one wrapper for native commands whose failure belongs in the error banner: clears the
 * banner, invokes, and on refusal shows the reason's text. Answers whether the command succeeded.
 */
export function make_run_command(set_banner: (text: string) => void): RunCommand {
  return async (command, ...args) => {
    set_banner("");
    try {
      await invoke_command(command, ...args);
      return true;
    } catch (reason) {
      set_banner(reason_text(reason));
      return false;
    }
  };
}
