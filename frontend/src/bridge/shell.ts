// The page-side interface that the native shell injects before the page's script runs.

/**
 * An ordered push channel from the native side; each message arrives already parsed from JSON (or
 * as its text, on a channel made with `text`). A message that is not JSON goes, in its place in the
 * order, to `onunreadable` as its text.
 */
export interface ShellChannel<T> {
  onmessage: ((message: T) => void) | null | undefined;
  onunreadable?: ((text: string) => void) | null | undefined;
}

export interface ChannelOptions {
  /** Each message arrives as its JSON text, unparsed; `onunreadable` is never called. */
  text?: boolean;
}

export interface QuorvelShell {
  /** Resolves with the command's JSON result (null when none), rejects with its refusal text. */
  invoke(command: string, args?: object): Promise<unknown>;
  Channel: new <T>(onmessage?: (message: T) => void, options?: ChannelOptions) => ShellChannel<T>;
}

declare global {
  interface Window {
    __QUORVEL__?: QuorvelShell;
  }
}

export const SHELL_UNAVAILABLE = "Quorvel shell unavailable";

/** The injected shell, read at each use so that a test can put a fake in its place. */
export function current_shell(): QuorvelShell | undefined {
  return typeof window === "undefined" ? undefined : window.__QUORVEL__;
}

export function invoke_shell(command: string, args?: object): Promise<unknown> {
  const shell = current_shell();
  if (!shell) return Promise.reject(SHELL_UNAVAILABLE);
  try {
    return args === undefined ? shell.invoke(command) : shell.invoke(command, args);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function create_channel<T>(
  onmessage?: (message: T) => void,
  options?: ChannelOptions,
): ShellChannel<T> {
  const shell = current_shell();
  if (!shell) throw new Error(SHELL_UNAVAILABLE);
  return options === undefined ? new shell.Channel<T>(onmessage) : new shell.Channel<T>(onmessage, options);
}

/** The text form in which the page shows a rejection: a refusal's text as it came, else "Error: ...". */
export function reason_text(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}
