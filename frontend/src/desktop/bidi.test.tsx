import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { Snapshot } from "../bridge/types";
import { install_fake_shell, remove_fake_shell } from "../test/fake_shell";
import { make_line, make_snapshot, make_view, UNPACED } from "../test/fixtures";
import { default_preferences } from "../shared/default_preferences";
import { Desktop } from "./Desktop";

// Each opens a right-to-left override and never closes it.
const RLO = "\u202e";
const CHANNEL = `#${RLO}evil`;
const NICK = `${RLO}mallory`;
const TOPIC = `${RLO}a topic`;
const TEXT = `${RLO}a message`;
const LISTED = `#${RLO}listed`;
const LISTED_TOPIC = `${RLO}a listed topic`;
const SERVER_TEXTS = new Set([CHANNEL, NICK, TOPIC, TEXT, LISTED, LISTED_TOPIC]);

function hostile_snapshot(): Snapshot {
  return make_snapshot({
    revision: 1,
    status: "ready",
    nickname: "me",
    directory_complete: true,
    directory: [
      { name: CHANNEL, members: 2, topic: TOPIC },
      { name: LISTED, members: 5, topic: LISTED_TOPIC },
    ],
    away_nicks: { [NICK]: true },
    views: {
      status: make_view("status", "Status"),
      "view-1": make_view("view-1", CHANNEL, {
        joined: true,
        topic: TOPIC,
        members: [`@${NICK}`, "me"],
        lines: [
          make_line(1, { sender: NICK, text: TEXT }),
          make_line(2, { sender: NICK, text: `\u0001ACTION ${TEXT}\u0001` }),
          make_line(3, { sender: NICK, kind: "system", text: "joined" }),
        ],
      }),
      "view-2": make_view("view-2", NICK, { lines: [make_line(4, { sender: NICK, text: TEXT })] }),
    },
  });
}

/**
 * Every text node that holds an override, with the element that isolates it: the nearest `bdi` or
 * element with `dir="auto"`, or none.
 */
function isolation_of_overrides(root: HTMLElement) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const found: { text: string; isolated_by: string | null }[] = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.textContent?.includes(RLO)) continue;
    const isolate = node.parentElement?.closest("bdi, [dir='auto']");
    found.push({ text: node.textContent, isolated_by: isolate?.textContent ?? null });
  }
  return found;
}

afterEach(remove_fake_shell);

describe("text from the server", () => {
  it("is isolated from its neighbours wherever the page shows it", async () => {
    const fake = install_fake_shell({ get_preferences: () => default_preferences() });
    const { container } = await act(async () => render(<Desktop pace={UNPACED} />));
    act(() => fake.channels()[0]?.push(hostile_snapshot()));
    // The channel is active, so its name reaches the status bar too.
    await userEvent.click(screen.getByRole("tab", { name: CHANNEL }));
    await userEvent.click(screen.getByRole("button", { name: "Browse channels" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Window" }));

    const found = isolation_of_overrides(container);
    const shown = (text: string) => found.filter((entry) => entry.text.includes(text)).length;
    // The window's title, tab, navigator, browser, status bar and Window menu name the channel.
    expect(shown(CHANNEL)).toBeGreaterThanOrEqual(6);
    expect(shown(NICK)).toBeGreaterThanOrEqual(5);
    expect(shown(LISTED_TOPIC)).toBe(1);
    // Each isolating element holds one server text and nothing of its neighbours.
    for (const entry of found) {
      expect(entry.isolated_by, JSON.stringify(entry.text)).not.toBeNull();
      expect(SERVER_TEXTS.has(entry.isolated_by!), JSON.stringify(entry.isolated_by)).toBe(true);
    }
  });

  it("keeps a report's captions apart with isolate marks, where markup cannot reach", async () => {
    const fake = install_fake_shell({ get_preferences: () => default_preferences() });
    await act(async () => render(<Desktop pace={UNPACED} />));
    act(() => fake.channels()[0]?.push(hostile_snapshot()));
    await userEvent.click(screen.getByRole("tab", { name: CHANNEL }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Tools" }));
    await userEvent.click(screen.getByRole("menuitem", { name: "Prepare report…" }));
    const dialog = screen.getByRole("dialog", { name: /Prepare report/ });
    expect(within(dialog).getAllByRole("option")[0]?.textContent).toBe(
      `\u2068${NICK}\u2069: \u2068${TEXT}\u2069`,
    );
  });
});
