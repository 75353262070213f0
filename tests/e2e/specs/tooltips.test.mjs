// Tooltips against the real program at 1000 x 700, with the X server's own pointer and keys: a
// toolbar button whose caption the narrow window hides keeps its label as a tooltip, which must not
// stand over the dialog the button opened. Captures in both looks go to artifacts/.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "selenium-webdriver";
import { chooseTheme, connectThroughDialog, startStack, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";
import { pointer_to, shows_tooltip, tooltip_box, tooltip_shown, xdotool } from "../lib/x_pointer.mjs";

const ARTIFACTS = path.resolve(import.meta.dirname, "../artifacts");
const run = promisify(execFile);

let stack;
let bob;

before(async () => {
  stack = await startStack({ ircd: { autojoin: "#lobby" } });
  const { quorvel } = stack;
  await resize(1000, 700);
  await connectThroughDialog(quorvel, "alice");
  bob = await IrcClient.connect({ ircd: stack.ircd, nick: "bob" });
  await bob.join("#lobby");
  await waitFor(
    () => page(() => document.querySelector('section[aria-label="#lobby window"] aside button[title="bob"]') !== null),
    30_000,
    "bob in the member list of #lobby",
  );
});

after(async () => {
  bob?.close();
  await stack?.stop();
});

const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);
const display = () => stack.xvfb.display;

async function resize(width, height) {
  const answer = await stack.quorvel.invoke("window_action", { request: { action: "resize", width, height } });
  assert.deepEqual(answer, { ok: true, value: null });
  await waitFor(
    () => page((w, h) => innerWidth === w && innerHeight === h, width, height),
    15_000,
    `a ${width} x ${height} viewport`,
  );
}

async function capture(name) {
  await fs.mkdir(ARTIFACTS, { recursive: true });
  await page(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)))));
  const size = await page(() => `${innerWidth}x${innerHeight}`);
  await run(
    "import",
    ["-display", display(), "-window", "root", "-crop", `${size}+0+0`, "+repage", path.join(ARTIFACTS, `tooltips-${name}.png`)],
    { timeout: 60_000 },
  );
}

/** Whether a tooltip shows at any time during `ms`, while the pointer rests near a point. */
async function tooltip_during(ms, x, y) {
  const end = Date.now() + ms;
  let moves = 0;
  while (Date.now() < end) {
    moves += 1;
    // A resting hand moves a pixel now and then, either way; each move asks for a tooltip again.
    if (moves % 4 === 0) {
      const by = [0, 1, 0, -1][(moves / 4) % 4];
      await pointer_to(display(), x + by, y + by);
    }
    if (await tooltip_shown(display())) return true;
  }
  return false;
}

const escape = () => stack.quorvel.driver.actions().sendKeys(Key.ESCAPE).perform();

test("a toolbar button's tooltip goes when it opens a dialog and comes back after", async () => {
  // A tooltip stands for a caption that is shorter (classic) or hidden (850 pixels and less).
  const rows = [
    { width: 1000, theme: "classic", label: "Browse channels", dialog: "Browse channels" },
    { width: 800, theme: "classic", label: "Preferences", dialog: "Quorvel preferences" },
    { width: 800, theme: "midnight", label: "Help", dialog: "Commands & shortcuts" },
    { width: 800, theme: "midnight", label: "Preferences", dialog: "Quorvel preferences" },
  ];
  for (const { width, theme, label, dialog } of rows) {
    const what = `${theme} at ${width}: ${label}`;
    await resize(width, 700);
    await chooseTheme(stack.quorvel, theme);
    const spot = await page((name) => {
      const box = document.querySelector(`.toolbar button[aria-label="${name}"]`).getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
    }, label);
    await shows_tooltip(display(), spot.x, spot.y, `${what}: its tooltip on the screen`);
    await xdotool(display(), "click", 1);
    await waitFor(
      () => page((caption) => document.querySelector("dialog[open] .dialog-caption")?.textContent.includes(caption), dialog),
      10_000,
      `${what}: ${dialog}`,
    );
    assert.equal(await tooltip_during(3_000, spot.x, spot.y), false, `${what}: no tooltip over ${dialog}`);
    await capture(`${theme}-${width}-${label.toLowerCase().replace(" ", "-")}-dialog`);
    await escape();
    await waitFor(() => page(() => document.querySelector("dialog[open]") === null), 5_000, `${what}: ${dialog} closed`);
    await pointer_to(display(), spot.x + 20, spot.y + 200);
    await shows_tooltip(display(), spot.x, spot.y, `${what}: its tooltip back once the dialog closed`);
    await pointer_to(display(), spot.x + 20, spot.y + 200);
  }
  await resize(1000, 700);
});

/** The middle of the left end of an element of the page: where a pointer rests on a name. */
function spot_of(selector) {
  return page((css) => {
    const box = document.querySelector(css).getBoundingClientRect();
    return { x: Math.round(box.left + 10), y: Math.round(box.top + box.height / 2) };
  }, selector);
}

test("a tab's, a member's or a line time's tooltip stays down while the context menu it opened is up", async () => {
  const key_road = (sequence) => async (_spot, target) => {
    // The element under the resting pointer has the focus, as after the user tabbed to it.
    await page((css) => document.querySelector(css).focus(), target);
    await xdotool(display(), "key", sequence);
  };
  const pointer_road = () => xdotool(display(), "click", 3);
  const member = 'section[aria-label="#lobby window"] aside button[title="bob"]';
  const tab = '[role="tab"][aria-label="#lobby"]';
  const time = 'section[aria-label="#lobby window"] p.line time';
  const rows = [
    { what: "member, right button", target: member, open: pointer_road },
    { what: "member, menu key", target: member, open: key_road("Menu") },
    { what: "member, Shift+F10", target: member, open: key_road("shift+F10") },
    { what: "tab, right button", target: tab, open: pointer_road },
    { what: "tab, menu key", target: tab, open: key_road("Menu") },
    { what: "a line's time, right button", target: time, open: pointer_road },
  ];
  for (const theme of ["classic", "midnight"]) {
    await chooseTheme(stack.quorvel, theme);
    for (const { what, target, open } of rows) {
      const spot = await spot_of(target);
      await shows_tooltip(display(), spot.x, spot.y, `${theme}, ${what}: the tooltip on the screen`);
      await open(spot, target);
      await waitFor(() => page(() => document.querySelector(".context-menu") !== null), 10_000, `${theme}, ${what}: the menu`);
      const tooltip = await tooltip_during(3_000, spot.x, spot.y);
      await capture(`${theme}-${what.replace(/[ ,+]+/g, "-").toLowerCase()}`);
      assert.equal(tooltip, false, `${theme}, ${what}: no tooltip over the menu`);
      await escape();
      await waitFor(() => page(() => document.querySelector(".context-menu") === null), 5_000, `${theme}, ${what}: the menu closed`);
      await pointer_to(display(), spot.x + 300, spot.y + 40);
    }
  }
});

test("a tab's tooltip drops \"(minimized)\" once its window is restored from the keyboard", async () => {
  const tab = '[role="tab"][aria-label="#lobby"]';
  const focus = (css) => page((selector) => document.querySelector(selector).focus(), css);
  const roads = [
    { what: "Ctrl+Tab", restore: () => xdotool(display(), "key", "ctrl+Tab") },
    {
      what: "Right on the Status tab",
      restore: async () => {
        await focus('[role="tab"][aria-label="Status"]');
        await xdotool(display(), "key", "Right");
      },
    },
    {
      what: "the tab's menu by the menu key, then Enter",
      restore: async () => {
        await focus(tab);
        await xdotool(display(), "key", "Menu");
        await waitFor(() => page(() => document.querySelector(".context-menu") !== null), 5_000, "the tab's menu");
        await xdotool(display(), "key", "Return");
      },
    },
    {
      // The Window menu ends with the windows, #lobby last.
      what: "the Window menu by Alt+W, End and Enter",
      restore: async () => {
        await xdotool(display(), "key", "alt+w");
        await waitFor(() => page(() => document.querySelector(".menu-popup") !== null), 5_000, "the Window menu");
        await xdotool(display(), "key", "End");
        await xdotool(display(), "key", "Return");
      },
    },
  ];
  const minimized = () => page((css) => document.querySelector(css).closest(".conversation-tab").classList.contains("is-minimized"), tab);
  for (const theme of ["classic", "midnight"]) {
    await chooseTheme(stack.quorvel, theme);
    for (const { what, restore } of roads) {
      const name = `${theme}, ${what}`;
      const spot = await spot_of(tab);
      await shows_tooltip(display(), spot.x, spot.y, `${name}: the tab's tooltip`);
      const plain = await tooltip_box(display());
      // The window's own Minimize button, pressed with the pointer.
      const button = await spot_of('button[aria-label="Minimize #lobby"]');
      await pointer_to(display(), button.x, button.y);
      await xdotool(display(), "click", 1);
      await waitFor(minimized, 5_000, `${name}: #lobby minimized`);
      await shows_tooltip(display(), spot.x, spot.y, `${name}: the minimized tab's tooltip`);
      const longer = await tooltip_box(display());
      assert.ok(longer.width > plain.width, `${name}: "(minimized)" widens the tooltip`);
      // The pointer rests on the tab while the keys restore the window.
      await restore();
      await waitFor(async () => !(await minimized()), 5_000, `${name}: #lobby restored`);
      // Before the pointer moves again: a tooltip still up from before says what the tab says now.
      for (const end = Date.now() + 1_500; Date.now() < end; ) {
        const box = await tooltip_box(display());
        assert.ok(box === null || box.width === plain.width, `${name}: no "(minimized)" tooltip left up`);
      }
      await shows_tooltip(display(), spot.x, spot.y, `${name}: the restored tab's tooltip`);
      assert.equal((await tooltip_box(display())).width, plain.width, `${name}: the tooltip says no more "(minimized)"`);
      await capture(`${theme}-restored-by-${what.replace(/[^a-z0-9]+/gi, "-").toLowerCase()}`);
      await pointer_to(display(), spot.x + 300, spot.y + 300);
    }
  }
});
