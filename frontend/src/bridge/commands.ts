// Typed calls of the native commands and of the shell's own operations. Names and argument keys
// follow manifest/commands.json, the one contract shared with the native dispatch.
import { invoke_shell, type ShellChannel } from "./shell";
import type { DownloadEvent, Preferences, Snapshot, UpdateOffer, WindowAction } from "./types";

/** Arguments of every granted call, by name; a test holds this table against the contract. */
export interface CommandArguments {
  subscribe: { channel: ShellChannel<Snapshot> };
  acknowledge: { revision: number };
  connect: { nickname: string };
  disconnect: Record<string, never>;
  execute: { input: string; target: string };
  close_view: { viewId: string };
  clear_view: { viewId: string };
  get_preferences: Record<string, never>;
  save_preferences: { preferences: Preferences };
  window_action: { request: WindowAction };
  open_feedback_mail: { category: string; message: string };
  "app:version": Record<string, never>;
  "updater:check": { timeout: number };
  "updater:download": { handle: number; onEvent: ShellChannel<DownloadEvent>; timeout: number };
  "updater:download_and_install": {
    handle: number;
    onEvent: ShellChannel<DownloadEvent>;
    timeout: number;
  };
  "updater:install": { handle: number };
}

export type CommandName = keyof CommandArguments;

/** The native commands that `run_command` may carry (the shell's own operations excluded). */
export type NativeCommand = Exclude<CommandName, `${string}:${string}`>;

/** Invokes one granted call; resolves with its JSON result, rejects with the refusal's reason. */
export function invoke_command<C extends CommandName>(
  command: C,
  ...args: CommandArguments[C] extends Record<string, never> ? [] : [CommandArguments[C]]
): Promise<unknown> {
  return invoke_shell(command, args[0]);
}

export function get_preferences(): Promise<Preferences> {
  return invoke_command("get_preferences") as Promise<Preferences>;
}

export function app_version(): Promise<string> {
  return invoke_command("app:version").then((version) => (typeof version === "string" ? version : ""));
}

export const UPDATE_CHECK_TIMEOUT_MS = 15_000;
export const UPDATE_DOWNLOAD_TIMEOUT_MS = 120_000;

/** Resolves with the offered update, or null when no newer version is offered. */
export function updater_check(timeout = UPDATE_CHECK_TIMEOUT_MS): Promise<UpdateOffer | null> {
  return invoke_command("updater:check", { timeout }) as Promise<UpdateOffer | null>;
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
