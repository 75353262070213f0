import { make_snapshot, make_view } from "../test/fixtures";
import { submit_input, type SubmitInputDeps } from "./submit_input";

function deps(accepts = true): SubmitInputDeps {
  return {
    snapshot: make_snapshot(),
    open_dialog: vi.fn(),
    run_command: vi.fn(async () => accepts),
    set_banner: vi.fn(),
    set_pending_query: vi.fn(),
    join_channel: vi.fn(async () => true),
  };
}

const status = make_view("status", "Status");
const channel = make_view("view-2", "#fish", { joined: true });
const query = make_view("view-3", "bob");

describe("submit_input", () => {
  it.each([
    ["hello", channel, "hello", "#fish"],
    ["hello", query, "/msg bob hello", "bob"],
    ["/me waves", query, "/me waves", "bob"],
    ["/part", channel, "/part", "#fish"],
    ["/ oops", status, "/ oops", "Status"],
    ["/whois bob", undefined, "/whois bob", "Status"],
  ])("sends %j in %o as %j to %j", async (text, view, input, target) => {
    const d = deps();
    expect(await submit_input(text, view, d)).toBe(true);
    expect(d.run_command).toHaveBeenCalledWith("execute", { input, target });
  });

  it("handles /help, /clear and /join itself", async () => {
    const d = deps();
    expect(await submit_input("/HELP", channel, d)).toBe(true);
    expect(d.open_dialog).toHaveBeenCalledWith("help");
    await submit_input("/clear", channel, d);
    expect(d.run_command).toHaveBeenCalledWith("clear_view", { viewId: "view-2" });
    expect(await submit_input("/clear", undefined, d)).toBe(false);
    await submit_input("/Join fishing", status, d);
    expect(d.join_channel).toHaveBeenCalledWith("fishing", false);
    expect(d.run_command).toHaveBeenCalledTimes(1);
  });

  it("refuses plain text in Status and over-long lines without sending", async () => {
    const d = deps();
    expect(await submit_input("hi", status, d)).toBe(false);
    expect(d.set_banner).toHaveBeenCalledWith(
      "Choose a channel or private conversation before sending a message.",
    );
    expect(await submit_input("x".repeat(600), channel, d)).toBe(false);
    expect(d.set_banner).toHaveBeenLastCalledWith(expect.stringMatching(/^Message is too long\./));
    expect(d.run_command).not.toHaveBeenCalled();
  });

  it("keeps a /query pending until the session refuses it", async () => {
    const d = deps(false);
    expect(await submit_input("/query carol", status, d)).toBe(false);
    expect(d.set_pending_query).toHaveBeenNthCalledWith(1, { kind: "query", name: "carol" });
    expect(d.set_pending_query).toHaveBeenLastCalledWith(null);
  });
});
