import { vi } from "vitest";
import type { ChannelOptions, QuorvelShell, ShellChannel } from "../bridge/shell";

export class FakeChannel<T> implements ShellChannel<T> {
  onmessage: ((message: T) => void) | null | undefined;
  onunreadable: ((text: string) => void) | null | undefined;
  private readonly text: boolean;
  constructor(onmessage?: (message: T) => void, options?: ChannelOptions) {
    this.onmessage = onmessage;
    this.text = options?.text === true;
  }
  /** A message; a channel of texts receives its JSON text. */
  push(message: T): void {
    if (this.text) this.onmessage?.(JSON.stringify(message) as T);
    else this.onmessage?.(message);
  }
  /**
   * A message as the shell hands it over: its text on a channel of texts, else parsed, or to
   * `onunreadable` when it is not JSON.
   */
  push_text(text: string): void {
    if (this.text) {
      this.onmessage?.(text as T);
      return;
    }
    let message: T;
    try {
      message = JSON.parse(text) as T;
    } catch {
      this.onunreadable?.(text);
      return;
    }
    this.push(message);
  }
}

export type Handler = (args: Record<string, unknown> | undefined) => unknown;

/**
 * A stand-in for the injected shell: each command answers through its handler (a thrown value or a
 * rejected promise is a refusal), and every call is recorded in order.
 */
export function install_fake_shell(handlers: Record<string, Handler> = {}) {
  const calls: { command: string; args: Record<string, unknown> | undefined }[] = [];
  const invoke = vi.fn(async (command: string, args?: object) => {
    const record = args as Record<string, unknown> | undefined;
    calls.push({ command, args: record });
    const handler = handlers[command];
    return handler ? await handler(record) : null;
  });
  const shell: QuorvelShell = { invoke, Channel: FakeChannel };
  window.__QUORVEL__ = shell;
  const channels = () =>
    calls
      .filter((call) => call.command === "subscribe")
      .map((call) => call.args?.channel as FakeChannel<unknown>);
  return { shell, invoke, calls, handlers, channels };
}

export function remove_fake_shell(): void {
  delete window.__QUORVEL__;
}
