/**
 * React's scheduler yields to the engine between slices of work. Without `setImmediate` it yields
 * through a MessageChannel, and WebKit carries every MessagePort message through its network
 * process: a post there, a notice back, a fetch and its answer, for every render. A message the
 * window posts to itself stays in the web process, so the scheduler is given that road instead.
 */

type MessageTarget = Pick<Window, "postMessage" | "addEventListener">;

const MARK = "quorvel:immediate";

/** A `setImmediate` over the window's messages to itself: each callback in a task of its own, in order. */
export function immediate_over_messages(target: MessageTarget): (callback: () => void) => void {
  const waiting: (() => void)[] = [];
  target.addEventListener("message", (event) => {
    if (event.source !== target || event.data !== MARK) return;
    event.stopImmediatePropagation();
    waiting.shift()?.();
  });
  return (callback) => {
    waiting.push(callback);
    target.postMessage(MARK, "*");
  };
}

/**
 * Gives `scope` a `setImmediate` where the engine has none. React's scheduler looks for it once,
 * when it loads, so this must run before react-dom does.
 */
export function install_immediate(scope: { setImmediate?: unknown } & MessageTarget): void {
  if (typeof scope.setImmediate === "function") return;
  scope.setImmediate = immediate_over_messages(scope);
}

install_immediate(window);
