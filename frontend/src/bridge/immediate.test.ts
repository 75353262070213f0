import { immediate_over_messages, install_immediate } from "./immediate";

/** A window's own message road: posts arrive later, each as its own event, with the window as source. */
class SelfPosting extends EventTarget {
  private readonly posted: unknown[] = [];
  postMessage(data: unknown): void {
    this.posted.push(data);
  }
  deliver(data: unknown, source: unknown = this): void {
    this.dispatchEvent(new MessageEvent("message", { data, source: source as MessageEventSource }));
  }
  deliver_posted(): void {
    for (const data of this.posted.splice(0)) this.deliver(data);
  }
}

function self_posting() {
  const target = new SelfPosting();
  return { target, as_window: target as unknown as Window };
}

/** An immediate over a fresh window, with what the page's own listener sees and what has run. */
function watched_immediate() {
  const { target, as_window } = self_posting();
  // Installed before the page's code, as in the page: its listener comes first.
  const immediate = immediate_over_messages(as_window);
  const seen: unknown[] = [];
  const ran: string[] = [];
  target.addEventListener("message", (event) => seen.push((event as MessageEvent).data));
  return { target, immediate, seen, ran };
}

describe("setImmediate over the window's own messages", () => {
  it("runs each callback later, once, in the order given, and hides its messages from the page", () => {
    const { target, immediate, seen, ran } = watched_immediate();
    immediate(() => ran.push("first"));
    immediate(() => ran.push("second"));
    expect(ran).toEqual([]);
    target.deliver_posted();
    expect(ran).toEqual(["first", "second"]);
    target.deliver_posted();
    expect(ran).toEqual(["first", "second"]);
    expect(seen).toEqual([]);
  });

  it("leaves other messages, and its mark from another source, to the page", () => {
    const { target, immediate, seen, ran } = watched_immediate();
    immediate(() => ran.push("waiting"));
    target.deliver("hello");
    target.deliver("quorvel:immediate", {});
    expect(ran).toEqual([]);
    expect(seen).toEqual(["hello", "quorvel:immediate"]);
  });

  it("is installed only where the engine has no setImmediate of its own", () => {
    const { as_window } = self_posting();
    const bare = as_window as Window & { setImmediate?: unknown };
    install_immediate(bare);
    expect(typeof bare.setImmediate).toBe("function");
    const own = () => undefined;
    const engine = Object.assign(self_posting().as_window, { setImmediate: own });
    install_immediate(engine);
    expect(engine.setImmediate).toBe(own);
  });
});
