// Typed calls of the native commands and of the shell's own operations, whose names, arguments and
// results are the contract's (contract.ts, written from manifest/commands.json).
import type { CommandArguments, CommandResults } from "./contract";
import { invoke_shell, type ShellChannel } from "./shell";
import type { DownloadEvent, Preferences, UpdateOffer } from "./types";

/** Invokes one granted call; resolves with its JSON result, rejects with the refusal's reason. */
export function invoke_command<C extends keyof CommandArguments>(
  command: C,
  ...args: CommandArguments[C] extends Record<string, never> ? [] : [CommandArguments[C]]
): Promise<CommandResults[C]> {
  return invoke_shell(command, args[0]) as Promise<CommandResults[C]>;
}

export function get_preferences(): Promise<Preferences> {
  return invoke_command("get_preferences");
}

export function app_version(): Promise<string> {
  return invoke_command("app:version").then((version) => (typeof version === "string" ? version : ""));
}

export const UPDATE_CHECK_TIMEOUT_MS = 15_000;
export const UPDATE_DOWNLOAD_TIMEOUT_MS = 120_000;

/** Resolves with the offered update, or null when no newer version is offered. */
export function updater_check(timeout = UPDATE_CHECK_TIMEOUT_MS): Promise<UpdateOffer | null> {
  return invoke_command("updater:check", { timeout });
}

/** Resolves only after the package's signature has been verified. */
export function updater_download(
  handle: number,
  onEvent: ShellChannel<DownloadEvent>,
  timeout = UPDATE_DOWNLOAD_TIMEOUT_MS,
): Promise<void> {
  return invoke_command("updater:download", { handle, onEvent, timeout }).then(() => undefined);
}

/**
 * Gives a handle back to the update component. The grant leaves this call out, so the shell refuses
 * it; a refused or failed release is ignored.
 */
export function updater_release(handle: number): void {
  invoke_shell("resources:close", { handle }).catch(() => undefined);
}

/** Installs the downloaded package and restarts the program. */
export function updater_install(handle: number): Promise<void> {
  return invoke_command("updater:install", { handle }).then(() => undefined);
}
