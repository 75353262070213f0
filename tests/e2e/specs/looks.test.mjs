// The two looks against the real program: computed styles of the rules whose
// failure a user would see (navigator limits, member rows, narrow and tiled
// windows, labels that fit, disabled and selected states, selects, the
// midnight frame, the hidden watermark, square corners, icon sets, text from
// the server isolated from its neighbours, the first colour at start-up), and
// screenshots of both looks for a person to inspect (artifacts/).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import {
  APP_ID,
  chooseMenuItem,
  chooseTheme,
  launchQuorvel,
  startIrcd,
  startXvfb,
  tempDir,
  waitFor,
} from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

const ARTIFACTS = path.resolve(import.meta.dirname, "../artifacts");
const THEMES = ["classic", "midnight"];
const run = promisify(execFile);
// A nickname, a topic and a message that each open a right-to-left override and never close it.
const OVERRIDE = "\u202e";
const HOSTILE_NICK = `${OVERRIDE}mallory`;

/** The colour of one pixel of an X screen, as "#rrggbb". */
async function pixel(display, x, y) {
  const { stdout } = await run(
    "import",
    // Eight bits a channel: the X server's deeper samples would print each channel twice over.
    ["-display", display, "-window", "root", "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"],
    { timeout: 30_000 },
  );
  return stdout.match(/#[0-9A-F]{6}/i)?.[0].toLowerCase();
}

describe("looks", () => {
  let xvfb;
  let ircd;
  let quorvel;
  let lobby;
  let bob;
  let mallory;

  /** Resizes the program's window and waits until the page's viewport has that size. */
  async function resize(width, height) {
    const answer = await quorvel.invoke("window_action", {
      request: { action: "resize", width, height },
    });
    assert.deepEqual(answer, { ok: true, value: null });
    await waitFor(
      () => quorvel.evaluate((w, h) => innerWidth === w && innerHeight === h, width, height),
      15_000,
      `a ${width} x ${height} viewport`,
    );
  }

  const click = (selector) => quorvel.driver.findElement(By.css(selector)).click();

  async function closeDialogs() {
    await quorvel.evaluate(() => {
      for (const button of document.querySelectorAll("dialog[open] .dialog-caption button")) {
        button.click();
      }
    });
    await waitFor(
      () => quorvel.evaluate(() => !document.querySelector("dialog[open]")),
      10_000,
      "no dialog open",
    );
  }

  /** Opens the dialog behind a tool button and waits until it shows `selector`. */
  async function openFromToolbar(label, selector) {
    await closeDialogs();
    await click(`.toolbar button[aria-label="${label}"]`);
    await waitFor(
      () => quorvel.evaluate((s) => !!document.querySelector(`dialog[open] ${s}`), selector),
      10_000,
      `the dialog of ${label}`,
    );
  }

  /** Switches the look, first closing any dialog in front of the tool bar. */
  async function useTheme(theme) {
    const current = await quorvel.evaluate(() => document.querySelector("main").className);
    if (current.includes(`theme-${theme}`)) return;
    await closeDialogs();
    await chooseTheme(quorvel, theme);
  }

  /**
   * Writes a capture of the program's window to artifacts/. Taken from the X
   * server once the page has painted twice and the window has had a moment to
   * show that frame (the web view draws it from another process, which a busy
   * machine delays): WebKit's own screenshots of large windows are slow enough
   * to stall the session on a loaded machine.
   */
  async function screenshot(name) {
    await fs.mkdir(ARTIFACTS, { recursive: true });
    const [width, height] = await quorvel.driver.executeAsyncScript(`
      const done = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() =>
        setTimeout(() => done([innerWidth, innerHeight]), 300)));`);
    await run(
      "import",
      ["-display", xvfb.display, "-window", "root", "-crop", `${width}x${height}+0+0`, "+repage",
        path.join(ARTIFACTS, `looks-${name}.png`)],
      { timeout: 60_000 },
    );
  }

  before(async () => {
    // A screen larger than every window size used here, so no window reaches past it.
    xvfb = await startXvfb({ screen: "1600x1000x24" });
    ircd = await startIrcd({ utf8Nicks: true });
    quorvel = await launchQuorvel({ display: xvfb.display, ircd });
    await waitFor(
      () => quorvel.evaluate(() => !!document.querySelector("main.desktop .channel-navigator")),
      30_000,
      "the desktop",
    );
  });

  after(async () => {
    bob?.close();
    mallory?.close();
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
  });

  test("screenshots of the Connect dialog, the navigator and a menu in both looks", async () => {
    for (const theme of THEMES) {
      await useTheme(theme);
      for (const [width, height] of [
        [1000, 700],
        [1400, 900],
      ]) {
        await resize(width, height);
        await openFromToolbar("Connect…", ".connection-details");
        await screenshot(`${theme}-${width}x${height}-connect`);
        await closeDialogs();
        await click(".menubar .menu-root > button");
        await waitFor(
          () => quorvel.evaluate(() => !!document.querySelector(".menu-popup button")),
          10_000,
          "an open menu",
        );
        await screenshot(`${theme}-${width}x${height}-menu`);
        await quorvel.evaluate(() => document.querySelector(".menubar .menu-root > button").click());
        await waitFor(
          () => quorvel.evaluate(() => !document.querySelector(".menu-popup")),
          10_000,
          "the menu closed",
        );
      }
    }
  });

  test("the navigator's width keeps within its limits at every viewport", async () => {
    await closeDialogs();
    // [viewport width, navigator_width preference, expected width]
    const cases = [
      [1000, 360, 320],
      [1000, 250, 250],
      [1000, 120, 180],
      [1400, 400, 360],
      [760, 360, 180],
      [760, 250, 180],
      [800, 360, 256],
    ];
    const seen = [];
    for (const [viewport, preference] of cases) {
      await resize(viewport, 700);
      seen.push(
        await quorvel.evaluate((pixels) => {
          document.querySelector("main").style.setProperty("--navigator-width", `${pixels}px`);
          return document.querySelector(".channel-navigator").getBoundingClientRect().width;
        }, preference),
      );
    }
    await quorvel.evaluate(() =>
      document.querySelector("main").style.setProperty("--navigator-width", "280px"),
    );
    assert.deepEqual(
      seen,
      cases.map(([, , expected]) => expected),
    );
  });

  test("a channel window: member rows at 1279 and 1280 pixels, and a window of 480 and 481 pixels", async () => {
    // A real channel: bob holds its operator rank and is away, alice is the user.
    bob = await IrcClient.connect({ ircd, nick: "bob" });
    await bob.join("#looks");
    bob.send("AWAY :brb");
    await bob.waitFor((m) => m.command === "306", 10_000);
    await closeDialogs();
    assert.deepEqual(await quorvel.invoke("connect", { nickname: "alice" }), { ok: true, value: null });
    await waitFor(
      async () => (await quorvel.invoke("execute", { input: "/join #looks", target: "Status" })).ok,
      20_000,
      "connected",
    );
    lobby = await waitFor(
      () =>
        quorvel.evaluate(() => {
          const panel = document.querySelector('section[aria-label="#looks window"]');
          const away = panel?.querySelector(".away-indicator");
          return away ? panel.dataset.viewId : undefined;
        }),
      20_000,
      "the #looks window with bob away",
    );
    await closeDialogs();
    await click(`#tab-${lobby}`);

    const rows = [];
    for (const theme of THEMES) {
      await useTheme(theme);
      for (const viewport of [1000, 1279, 1280]) {
        await resize(viewport, 800);
        const row = await quorvel.evaluate((id) => {
          const panel = document.getElementById(`panel-${id}`);
          const button = panel.querySelector(".conversation > aside li > button");
          const style = getComputedStyle(button);
          const mark = document.createRange();
          mark.selectNode(panel.querySelector(".input-prompt .composer-nick").nextSibling);
          return {
            minHeight: style.minHeight,
            fontSize: style.fontSize,
            tall: button.getBoundingClientRect().height >= parseFloat(style.minHeight),
            mark: mark.getBoundingClientRect().width > 0,
          };
        }, lobby);
        rows.push([theme, viewport, row]);
      }
    }
    // The classic prompt shows the nickname alone at every step; midnight keeps its "›".
    const small = { minHeight: "31px", fontSize: "15px", tall: true };
    const large = { minHeight: "34px", fontSize: "17px", tall: true };
    assert.deepEqual(rows, [
      ["classic", 1000, { ...small, mark: false }],
      ["classic", 1279, { ...small, mark: false }],
      ["classic", 1280, { ...large, mark: false }],
      ["midnight", 1000, { ...small, mark: true }],
      ["midnight", 1279, { ...small, mark: true }],
      ["midnight", 1280, { ...large, mark: true }],
    ]);

    // A window's width as its container query sees it: the content box.
    const narrowed = (inline) =>
      quorvel.evaluate(
        (id, size) => {
          const panel = document.getElementById(`panel-${id}`);
          const style = getComputedStyle(panel);
          const frame = ["paddingLeft", "paddingRight", "borderLeftWidth", "borderRightWidth"]
            .map((side) => parseFloat(style[side]))
            .reduce((a, b) => a + b, 0);
          // The page's own values come back afterwards: it sets them again only when they change.
          window.__savedRect ??= { width: panel.style.width, right: panel.style.right };
          panel.style.setProperty("width", `${size + frame}px`, "important");
          panel.style.setProperty("right", "auto", "important");
          const shown = (selector) => {
            const element = panel.querySelector(selector);
            return !!element && element.getClientRects().length > 0;
          };
          return {
            inline: panel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
            state: shown(".child-state"),
            prompt: shown(".input-prompt"),
            nick: shown(".input-prompt .composer-nick"),
            hint: shown(".member-hint"),
          };
        },
        lobby,
        inline,
      );
    await resize(1400, 900);
    const windows = [];
    for (const theme of THEMES) {
      await useTheme(theme);
      for (const inline of [480, 481, 621]) windows.push([theme, await narrowed(inline)]);
    }
    await quorvel.evaluate((id) => {
      const panel = document.getElementById(`panel-${id}`);
      panel.style.setProperty("width", window.__savedRect.width);
      panel.style.setProperty("right", window.__savedRect.right);
      delete window.__savedRect;
    }, lobby);
    const hidden = { state: false, prompt: false, nick: false, hint: false };
    const shown = { state: true, prompt: true, nick: true, hint: true };
    assert.deepEqual(windows, [
      ["classic", { inline: 480, ...hidden }],
      ["classic", { inline: 481, ...shown }],
      ["classic", { inline: 621, ...shown }],
      ["midnight", { inline: 480, ...hidden }],
      // Up to 620 pixels midnight shows only the prompt's mark and no state text.
      ["midnight", { inline: 481, ...shown, state: false, nick: false }],
      ["midnight", { inline: 621, ...shown }],
    ]);
  });

  /** Activates a conversation through its tab, as a user does. */
  async function activate(name) {
    const id = await quorvel.evaluate(
      (label) => document.querySelector(`section[aria-label="${label} window"]`)?.dataset.viewId,
      name,
    );
    await click(`#tab-${id}`);
    await waitFor(
      () => quorvel.evaluate((i) => document.getElementById(`panel-${i}`)?.classList.contains("active-window"), id),
      10_000,
      `${name} active`,
    );
    return id;
  }

  async function toggleFileMenu() {
    await quorvel.evaluate(() => document.querySelector(".menubar .menu-root > button").click());
  }

  test("six tiled windows at 1400 x 900 keep usable inputs and whole titles; a 313 pixel window too", async () => {
    await closeDialogs();
    for (const channel of ["#wow", "#minecraft", "#overworld", "#lobby"]) {
      await bob.join(channel);
      await quorvel.invoke("execute", { input: `/join ${channel}`, target: "Status" });
    }
    await waitFor(
      () => quorvel.evaluate(() => document.querySelectorAll(".chat-window .member-presence").length >= 10),
      20_000,
      "six windows with their members",
    );
    // Enough lines that #looks scrolls in a tile, and already under the other look before classic.
    await useTheme("midnight");
    for (let line = 1; line <= 20; line += 1) {
      bob.send(`PRIVMSG #looks :line ${line} from bob, long enough to wrap inside a tile`);
    }
    await waitFor(
      () => quorvel.evaluate((id) => document.getElementById(`panel-${id}`).textContent.includes("line 20 from"), lobby),
      20_000,
      "bob's lines",
    );
    for (const theme of THEMES) {
      await useTheme(theme);
      await resize(1400, 900);
      await click('.toolbar button[aria-label="Tile windows"]');
      // Three columns that fill this look's workspace, not the tiles of the look before.
      const widths = () =>
        quorvel.evaluate(() => [
          document.querySelector(".workspace").clientWidth,
          ...[...document.querySelectorAll(".chat-window")].map((w) => w.getBoundingClientRect().width),
        ]);
      await waitFor(
        async () => {
          const [workspace, ...shown] = await widths();
          return (
            shown.length === 6 &&
            shown.every((width) => width < 480 && Math.abs(width - workspace / 3) < 2)
          );
        },
        10_000,
        "six tiles",
      );
      await screenshot(`${theme}-1400x900-tiled`);
      const tiles = await quorvel.evaluate(() =>
        [...document.querySelectorAll(".chat-window")].map((panel) => {
          const name = panel.querySelector(".child-name");
          const list = panel.querySelector(".conversation > aside");
          const member = parseFloat(getComputedStyle(panel).getPropertyValue("--member-width"));
          const factor = parseFloat(getComputedStyle(panel).getPropertyValue("--classic-member-factor")) || 1;
          const inner = panel.clientWidth - parseFloat(getComputedStyle(panel).paddingLeft) * 2;
          return {
            title: name.textContent,
            whole: name.scrollWidth <= name.clientWidth,
            // Whole to the fraction of a pixel, below which the ellipsis is already drawn.
            members_whole: [...panel.querySelectorAll(".member-name")].every((member) => {
              const text = document.createRange();
              text.selectNodeContents(member);
              return text.getBoundingClientRect().width <= member.getBoundingClientRect().width + 0.01;
            }),
            input: panel.querySelector(".composer input").getBoundingClientRect().width,
            send: panel.querySelector('.composer button[type="submit"]').getBoundingClientRect().width,
            prompt: panel.querySelector(".input-prompt").getClientRects().length > 0,
            // Nobody scrolled: through the look's change and the tiling, each stays at its end.
            rest: (() => {
              const transcript = panel.querySelector(".transcript");
              return transcript.scrollHeight - transcript.scrollTop - transcript.clientHeight;
            })(),
            jump: !!panel.querySelector(".jump-latest"),
            // The width of the transcript's vertical bar, where it scrolls.
            bar: (() => {
              const transcript = panel.querySelector(".transcript");
              if (transcript.scrollHeight <= transcript.clientHeight) return null;
              const style = getComputedStyle(transcript);
              const borders = parseFloat(style.borderLeftWidth) + parseFloat(style.borderRightWidth);
              return transcript.offsetWidth - transcript.clientWidth - borders;
            })(),
            members: list
              ? list.offsetWidth >= 85 && list.offsetWidth <= Math.min(0.45 * inner, member * factor) + 0.5
              : null,
          };
        }),
      );
      for (const tile of tiles) {
        assert.ok(tile.whole, `${theme}: the title ${tile.title} shows whole`);
        assert.ok(tile.input >= 100, `${theme}: ${tile.title}'s input is ${tile.input}px`);
        assert.equal(Math.round(tile.send), 40, `${theme}: ${tile.title}'s Send button`);
        assert.equal(tile.prompt, false, `${theme}: ${tile.title}'s prompt`);
        assert.ok(
          tile.rest < 28 && !tile.jump,
          `${theme}: ${tile.title}'s transcript ${tile.rest}px from its end, jump ${tile.jump}`,
        );
        assert.notEqual(tile.members, false, `${theme}: ${tile.title}'s member column within its bounds`);
        assert.ok(tile.members_whole, `${theme}: ${tile.title}'s member names show whole`);
        if (theme === "classic" && tile.bar !== null) {
          assert.equal(tile.bar, 22, `${theme}: ${tile.title}'s scroll bar, drawn in this look`);
        }
      }
      // The narrowest tile the issue names, whatever the navigator leaves: 313 pixels wide.
      const input = await quorvel.evaluate((id) => {
        const panel = document.getElementById(`panel-${id}`);
        const own = panel.style.width;
        panel.style.setProperty("width", "313px", "important");
        const width = panel.querySelector(".composer input").getBoundingClientRect().width;
        panel.style.setProperty("width", own);
        return width;
      }, lobby);
      assert.ok(input >= 120, `${theme}: the input of a 313 pixel window is ${input}px`);
    }
    // Back to classic: the look changes the text's size and not the windows' rectangles, and every
    // transcript stays at its end.
    await useTheme("classic");
    const rests = await quorvel.evaluate(() =>
      [...document.querySelectorAll(".transcript")].map((t) => t.scrollHeight - t.scrollTop - t.clientHeight),
    );
    assert.ok(rests.every((rest) => rest < 28), `distances from the end: ${rests.join(", ")}`);
  });

  test("connected, both looks: disabled menu items grey their text; labels fit at 1000, 1350 and 1400 pixels", async () => {
    await closeDialogs();
    for (const theme of THEMES) {
      await useTheme(theme);
      await resize(1400, 900);

      // Disabled menu items grey their text; enabled ones keep the menu's.
      await click('.toolbar button[aria-label="Tile windows"]');
      await toggleFileMenu();
      await waitFor(() => quorvel.evaluate(() => !!document.querySelector(".menu-popup")), 10_000, "File");
      const items = await quorvel.evaluate(() =>
        Object.fromEntries(
          [...document.querySelectorAll(".menu-popup button")].map((item) => [
            item.textContent.replace(/\s+$/, ""),
            [item.disabled, getComputedStyle(item).color],
          ]),
        ),
      );
      await screenshot(`${theme}-1400x900-file-menu`);
      await toggleFileMenu();
      const grey = theme === "classic" ? "rgb(119, 119, 119)" : "rgb(150, 157, 166)";
      const ink = theme === "classic" ? "rgb(17, 17, 17)" : "rgb(238, 233, 220)";
      assert.deepEqual([items["Connect…"], items["Disconnect"]], [[true, grey], [false, ink]], theme);

      // Labels fit their buttons: toolbar, tabs and menu bar at three widths.
      for (const width of [1000, 1350, 1400]) {
        await resize(width, 900);
        const overflowing = await quorvel.evaluate(() => {
          const out = [];
          const inside = (inner, outer) =>
            inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
          for (const button of document.querySelectorAll(".tool-button")) {
            const box = button.getBoundingClientRect();
            const content = {
              left: box.left + button.clientLeft,
              right: box.left + button.clientLeft + button.clientWidth,
            };
            for (const part of button.querySelector(".tool-label").getClientRects()) {
              if (!inside(part, content)) out.push(button.textContent);
            }
          }
          const clipped = ".menu-root > button, .conversation-tab [role=tab] > span[dir]";
          for (const label of document.querySelectorAll(clipped)) {
            if (label.scrollWidth > label.clientWidth) out.push(label.textContent);
          }
          return out;
        });
        assert.deepEqual(overflowing, [], `${theme} at ${width}: labels past their buttons`);
      }
      await resize(1400, 900);

    }
  });

  test("dialogs, both looks: selects in the look's colours, a readable focus ring, labels 3px above and 9px below", async () => {
    for (const theme of THEMES) {
      await useTheme(theme);
      await resize(1400, 900);

      // Selects in the look's own colours, with the look's arrow.
      await openFromToolbar("Preferences", "#theme");
      const select = await quorvel.evaluate(() => {
        const style = getComputedStyle(document.querySelector("#theme"));
        return [style.appearance || style.webkitAppearance, style.color, style.backgroundColor, style.backgroundImage.includes("svg")];
      });
      assert.deepEqual(
        select,
        theme === "classic"
          ? ["none", "rgb(17, 17, 17)", "rgb(255, 255, 255)", true]
          : ["none", "rgb(242, 237, 223)", "rgb(11, 16, 24)", true],
        `${theme}: the select`,
      );
      const cramped = await quorvel.evaluate(() =>
        [...document.querySelectorAll("dialog[open] button")]
          .filter((button) => button.scrollWidth > button.clientWidth)
          .map((button) => button.textContent),
      );
      assert.deepEqual(cramped, [], `${theme}: dialog buttons`);
      if (theme === "midnight") await screenshot("midnight-1400x900-preferences");

      // A focused close button keeps its × readable inside the ring.
      await quorvel.driver.switchTo().activeElement().sendKeys(Key.SHIFT, Key.TAB);
      const ring = await quorvel.evaluate(() => {
        const button = document.activeElement;
        if (!button?.matches(".dialog-caption button:focus-visible")) return null;
        const style = getComputedStyle(button);
        const box = button.getBoundingClientRect();
        const inset = Math.abs(parseFloat(style.outlineOffset)) + parseFloat(style.outlineWidth);
        // The × inks about 0.6 of its size each way; the ring's inside must leave it whole.
        const glyph = 0.6 * parseFloat(style.fontSize);
        return {
          style: style.outlineStyle,
          clear: box.width - 2 * inset >= glyph && box.height - 2 * inset >= glyph,
        };
      });
      assert.deepEqual(ring, { style: "dotted", clear: true }, `${theme}: the close button's focus ring`);
      await closeDialogs();

      // Body labels stand 3px above their control, which keeps 9px below it.
      await click(".navigator-feedback");
      await waitFor(() => quorvel.evaluate(() => !!document.querySelector("dialog[open] #feedback-category")), 10_000, "Feedback");
      const spacing = await quorvel.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        return [
          box("#feedback-category").top - box('label[for="feedback-category"]').bottom,
          box('label[for="feedback-message"]').top - box("#feedback-category").bottom,
        ].map(Math.round);
      });
      assert.deepEqual(spacing, [3, 9], `${theme}: label spacing`);
      await closeDialogs();

    }
  });

  test("the selected channel is sunken in the navigator; window titles, the prompt mark, the gap before the sender", async () => {
    await closeDialogs();
    await activate("#lobby");
    for (const theme of THEMES) {
      await useTheme(theme);
      await resize(1400, 900);
      // Windows wide enough to show the prompt whole.
      await click('.toolbar button[aria-label="Cascade windows"]');

      // The channel the user is in is a sunken button in the navigator.
      const navigator = await quorvel.evaluate(() => {
        const selected = document.querySelector(".navigator-channel.selected");
        const other = document.querySelector(".navigator-channel:not(.selected):not(:disabled)");
        const edges = (button) => {
          const style = getComputedStyle(button);
          return [style.borderTopColor, style.borderBottomColor];
        };
        return { name: selected?.querySelector("span").textContent, selected: edges(selected), other: edges(other) };
      });
      assert.equal(navigator.name, "#lobby");
      assert.deepEqual(
        navigator.selected,
        theme === "classic" ? ["rgb(68, 68, 68)", "rgb(255, 255, 255)"] : ["rgb(7, 11, 18)", "rgb(176, 163, 138)"],
        `${theme}: the selected channel is sunken`,
      );
      assert.notDeepEqual(navigator.selected, navigator.other, `${theme}: sunken against raised`);
      await screenshot(`${theme}-1400x900-navigator-selected`);

      // Window titles and the prompt mark; the gap before the sender.
      const window = await quorvel.evaluate((id) => {
        const panel = document.getElementById(`panel-${id}`);
        const mark = getComputedStyle(panel.querySelector(".input-prompt .prompt-mark"));
        const line = [...panel.querySelectorAll(".line.message")].at(-1);
        const time = line.querySelector("time").getBoundingClientRect();
        const sender = line.querySelector("b").getBoundingClientRect();
        // One character of the transcript's face, measured in place.
        const probe = document.createElement("span");
        probe.textContent = "0000000000";
        line.append(probe);
        const ch = probe.getBoundingClientRect().width / 10;
        probe.remove();
        return {
          weight: getComputedStyle(panel.querySelector(".child-name")).fontWeight,
          mark: mark.display === "none" ? "hidden" : [mark.color, mark.fontSize],
          gap: Math.round(sender.left - time.right),
          ch,
        };
      }, lobby);
      if (theme === "classic") {
        assert.equal(window.mark, "hidden");
        assert.ok(Math.abs(window.gap - 1.7 * window.ch) <= 1, `classic gap ${window.gap}, 1.7ch ${1.7 * window.ch}`);
      } else {
        assert.deepEqual([window.weight, window.mark, window.gap], ["400", ["rgb(231, 213, 174)", "14px"], 12]);
      }

    }
  });

  test("midnight: the frame lies 2px beyond its inner area and under the menus; no divider without its label", async () => {
    const theme = "midnight";
    await useTheme(theme);
    await resize(1400, 900);
    const frame = await quorvel.evaluate(() => {
      const after = getComputedStyle(document.querySelector("main"), "::after");
      return {
        inset: [after.top, after.right, after.bottom, after.left],
        frame: Number(after.zIndex),
        menubar: Number(getComputedStyle(document.querySelector(".menubar")).zIndex),
      };
    });
    assert.deepEqual(frame.inset, ["-2px", "-2px", "-2px", "-2px"]);
    assert.ok(frame.menubar > frame.frame, "the menus open above the frame");
    for (const [width, shown] of [[1400, true], [1000, false]]) {
      await resize(width, 800);
      const divider = await quorvel.evaluate(() =>
        [".brand-divider", ".free-label"].map((s) => document.querySelector(s).getClientRects().length > 0),
      );
      assert.deepEqual(divider, [shown, shown], `the divider and the free label at ${width}`);
    }
    // A context menu near the right edge stands above the frame.
    await resize(1400, 900);
    await quorvel.evaluate((id) => {
      const transcript = document.querySelector(`#panel-${id} .transcript`);
      transcript.dispatchEvent(
        new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: innerWidth - 10, clientY: 300 }),
      );
    }, lobby);
    const menu = await waitFor(
      () => quorvel.evaluate(() => {
        const element = document.querySelector(".context-menu");
        return element && { z: Number(getComputedStyle(element).zIndex), right: element.getBoundingClientRect().right };
      }),
      10_000,
      "the context menu",
    );
    assert.ok(menu.z > frame.frame, "the context menu stands above the frame");
    await screenshot("midnight-1400x900-context-menu");
    await quorvel.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor(() => quorvel.evaluate(() => !document.querySelector(".context-menu")), 10_000, "menu closed");
  });

  test("six tabs at 1000 pixels: the strip scrolls without cutting them", async () => {
    for (const theme of THEMES) {
      await useTheme(theme);
      // Six tabs at 1000 pixels overflow the strip, which scrolls without cutting them.
      await resize(1000, 700);
      await click('.toolbar button[aria-label="Cascade windows"]');
      const strip = await quorvel.evaluate(() => {
        const bar = document.querySelector(".switchbar");
        const top = bar.getBoundingClientRect().top + bar.clientTop;
        const bottom = top + bar.clientHeight;
        return {
          overflow: bar.scrollWidth > bar.clientWidth,
          cut: [...bar.querySelectorAll(".conversation-tab")]
            .map((tab) => tab.getBoundingClientRect())
            .filter((box) => box.top < top - 0.5 || box.bottom > bottom + 0.5).length,
        };
      });
      assert.deepEqual(strip, { overflow: true, cut: 0 }, `${theme}: the tab strip`);
      await screenshot(`${theme}-1000x700-cascade`);

      // The strip's bar is drawn in the look's colours, thick enough to take hold of, and the
      // wheel over the tabs scrolls the strip sideways.
      const bar = await quorvel.evaluate(() => {
        const strip = document.querySelector(".switchbar");
        strip.scrollLeft = 0;
        const box = strip.getBoundingClientRect();
        const style = getComputedStyle(strip);
        const thickness =
          strip.offsetHeight - strip.clientHeight - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth);
        return {
          thickness,
          // A point of the track at the right end, past the thumb of a strip scrolled to its start.
          x: Math.round(box.right - parseFloat(style.borderRightWidth) - 6),
          y: Math.round(box.bottom - parseFloat(style.borderBottomWidth) - thickness / 2),
        };
      });
      assert.equal(bar.thickness, 10, `${theme}: the tab strip's bar`);
      const track = await pixel(xvfb.display, bar.x, bar.y);
      assert.equal(track, theme === "classic" ? "#d3d3d3" : "#171e28", `${theme}: the strip's track`);
      const tab = await quorvel.driver.findElement(By.css(".conversation-tab [role=tab]"));
      await waitFor(
        async () => {
          // The wheel turns where the pointer is: it moves onto the tab first.
          await quorvel.driver.actions().move({ origin: tab }).scroll(0, 0, 0, 120, tab).perform();
          return quorvel.evaluate(() => document.querySelector(".switchbar").scrollLeft > 0);
        },
        10_000,
        `${theme}: the strip scrolled by the wheel`,
      );
    }
  });

  test("both looks: the reopen button and the member count whole, the report note and disabled icons in the look", async () => {
    await closeDialogs();
    bob.send("PRIVMSG #looks :a line to report");
    await waitFor(
      () =>
        quorvel.evaluate(
          (id) => document.getElementById(`panel-${id}`).textContent.includes("a line to report"),
          lobby,
        ),
      10_000,
      "the line in #looks",
    );
    await click(`#tab-${lobby}`);
    const seen = {};
    for (const theme of THEMES) {
      await useTheme(theme);
      await resize(1000, 700);
      await click('button[aria-label="Hide channel navigator"]');
      await waitFor(() => quorvel.evaluate(() => !!document.querySelector(".navigator-reopen")), 10_000, "reopen");
      // The whole word, inside the button's content box both ways.
      const reopen = await quorvel.evaluate(() => {
        const button = document.querySelector(".navigator-reopen");
        const range = document.createRange();
        range.selectNodeContents(button);
        const text = range.getBoundingClientRect();
        const box = button.getBoundingClientRect();
        const left = box.left + button.clientLeft;
        const top = box.top + button.clientTop;
        return (
          button.textContent === "Channels" &&
          text.left >= left - 0.5 &&
          text.right <= left + button.clientWidth + 0.5 &&
          text.top >= top - 0.5 &&
          text.bottom <= top + button.clientHeight + 0.5
        );
      });
      await screenshot(`${theme}-1000x700-navigator-closed`);
      await click(".navigator-reopen");

      await resize(1400, 900);
      // The count of a crowded channel, in the heading of a maximized window as the list draws it.
      const maximized = () =>
        quorvel.evaluate((id) => document.getElementById(`panel-${id}`).classList.contains("maximized"), lobby);
      if (!(await maximized())) await click(`#panel-${lobby} .caption-buttons button[aria-label="Maximize #looks"]`);
      await waitFor(maximized, 10_000, "#looks maximized");
      const heading = await quorvel.evaluate((id) => {
        const element = document.querySelector(`#panel-${id} .members-heading`);
        const label = [...element.childNodes].find((child) => child.textContent === "Members (");
        const count = label.nextSibling;
        const text = count.textContent;
        count.textContent = "1601";
        const whole = element.textContent.endsWith("(1601)") && element.scrollWidth <= element.clientWidth;
        count.textContent = text;
        return whole;
      }, lobby);

      await click(`#panel-${lobby} .composer input`);
      await chooseMenuItem(quorvel, "Tools", "Prepare report…");
      await waitFor(() => quorvel.evaluate(() => !!document.querySelector("#report-note")), 10_000, "the report dialog");
      const note = await quorvel.evaluate(() => {
        const style = getComputedStyle(document.querySelector("#report-note"));
        return [style.backgroundColor, style.color];
      });
      await screenshot(`${theme}-1400x900-report`);
      await closeDialogs();
      await click(`#panel-${lobby} .caption-buttons button[aria-label="Maximize #looks"]`);
      await waitFor(async () => !(await maximized()), 10_000, "#looks restored");
      const icon = await quorvel.evaluate(() => {
        const disabled = document.querySelector("button:disabled .pixel-icon");
        return getComputedStyle(disabled).opacity;
      });
      seen[theme] = { reopen, heading, note, icon };
    }
    assert.deepEqual(seen, {
      classic: { reopen: true, heading: true, note: ["rgb(255, 255, 255)", "rgb(17, 17, 17)"], icon: "0.42" },
      midnight: { reopen: true, heading: true, note: ["rgb(12, 20, 32)", "rgb(240, 234, 216)"], icon: "0.75" },
    });
  });

  test("text from the server stays in its place: a direction override in a nickname, a topic and a message", async () => {
    await closeDialogs();
    mallory = await IrcClient.connect({ ircd, nick: HOSTILE_NICK });
    await mallory.join("#looks");
    bob.send(`TOPIC #looks :${OVERRIDE}a topic that opens an override`);
    mallory.send(`PRIVMSG #looks :${OVERRIDE}a message that opens an override`);
    mallory.send("PRIVMSG #looks :the next line reads as it should");
    await waitFor(
      () =>
        quorvel.evaluate(
          (id) => document.getElementById(`panel-${id}`).textContent.includes("the next line reads"),
          lobby,
        ),
      20_000,
      "mallory's lines",
    );
    await activate("#looks");
    for (const theme of THEMES) {
      await useTheme(theme);
      await resize(1400, 900);
      await click('.toolbar button[aria-label="Cascade windows"]');
      await activate("#looks");
      // The brackets around the sender keep their places, the text its own paragraph order.
      const placed = await quorvel.evaluate((id) => {
        const panel = document.getElementById(`panel-${id}`);
        const line = [...panel.querySelectorAll(".line.message")].find((candidate) =>
          candidate.textContent.includes("a message that opens"),
        );
        const sender = line.querySelector("b");
        const name = sender.querySelector("bdi").getBoundingClientRect();
        const range = document.createRange();
        range.setStart(sender.firstChild, 0);
        range.setEnd(sender.firstChild, 1);
        const open = range.getBoundingClientRect();
        range.setStart(sender.lastChild, 0);
        range.setEnd(sender.lastChild, 1);
        const close = range.getBoundingClientRect();
        // The text's fragment on the sender's row, when it starts there.
        const text = [...line.querySelector(":scope > bdi").getClientRects()].find(
          (fragment) => Math.abs(fragment.top - close.top) < 1,
        );
        return (
          open.right <= name.left + 0.5 &&
          name.right <= close.left + 0.5 &&
          (!text || close.right <= text.left + 0.5)
        );
      }, lobby);
      assert.ok(placed, `${theme}: ‹, the nickname, › and the text stand in that order`);
      await screenshot(`${theme}-1400x900-bidi`);
    }
  });

  test("start-up shows the saved look's colour, never a white sheet, until the desktop draws", async () => {
    const screen = await startXvfb({ screen: "1000x700x24" });
    const home = await tempDir("home");
    const profile = path.join(home, "data", APP_ID, "profiles/default");
    await fs.mkdir(profile, { recursive: true });
    await fs.writeFile(
      path.join(profile, "preferences.json"),
      JSON.stringify({
        version: 1, last_nickname: null, theme: "midnight", font_size: 14, timestamps: true,
        colored_nicks: true, member_width: 182, navigator_open: true, navigator_width: 280,
        show_members: true, arrangement: "maximized", layouts: [],
      }),
    );
    let program;
    let sampling = true;
    const samples = [];
    // Right of the Connect dialog, in the workspace: dark in the midnight desktop throughout.
    const sampler = (async () => {
      while (sampling) samples.push(await pixel(screen.display, 900, 450));
    })();
    try {
      program = await launchQuorvel({ display: screen.display, ircd, home });
      await waitFor(
        () => program.evaluate(() => !!document.querySelector("main.theme-midnight .channel-navigator")),
        30_000,
        "the midnight desktop",
      );
      const settle = samples.length + 2;
      await waitFor(() => samples.length >= settle, 60_000, "two more samples");
    } finally {
      sampling = false;
      await sampler;
      await program?.stop();
      await screen.stop();
      await fs.rm(home, { recursive: true, force: true });
    }
    const light = samples.filter((colour) => {
      const value = parseInt(colour.slice(1), 16);
      return ((value >> 16) & 255) + ((value >> 8) & 255) + (value & 255) > 3 * 128;
    });
    assert.deepEqual(light, [], `light samples among ${samples.join(" ")}`);
  });

  test("both looks: no watermark, square corners but the status dots, the matching icon drawings", async () => {
    for (const theme of THEMES) {
      await useTheme(theme);
      await openFromToolbar("Browse channels", ".directory-list");
      const found = await quorvel.evaluate(() => {
        const rounded = new Set();
        for (const element of document.querySelectorAll("*")) {
          for (const pseudo of [null, "::before", "::after"]) {
            const style = getComputedStyle(element, pseudo);
            const corners = [
              style.borderTopLeftRadius,
              style.borderTopRightRadius,
              style.borderBottomLeftRadius,
              style.borderBottomRightRadius,
            ];
            if (corners.some((corner) => parseFloat(corner) !== 0)) {
              const name = element.classList[0] ?? element.tagName.toLowerCase();
              rounded.add(`${name}${pseudo ?? ""} ${corners.join(" ")}`);
            }
          }
        }
        const icons = [...document.querySelectorAll(".pixel-icon")];
        const drawn = (art) =>
          icons.filter((icon) => getComputedStyle(icon.querySelector(art)).display !== "none").length;
        return {
          watermarks: [...document.querySelectorAll(".workspace-watermark")].map((mark) => {
            const style = getComputedStyle(mark);
            return [style.display, /\/quorvel-workspace\.svg/.test(style.backgroundImage)];
          }),
          rounded: [...rounded].sort(),
          icons: icons.length,
          classic: drawn(".classic-art"),
          fantasy: drawn(".fantasy-art"),
        };
      });
      assert.deepEqual(found.watermarks, [["none", true]], `${theme}: the watermark and its artwork`);
      const dots = ["connection-led 50% 50% 50% 50%", "member-presence 50% 50% 50% 50%"];
      assert.ok(found.rounded.includes(dots[0]), `${theme}: the LED is a circle`);
      assert.deepEqual(
        found.rounded.filter((entry) => !dots.includes(entry)),
        [],
        `${theme}: rounded corners`,
      );
      assert.ok(found.icons > 10, `${theme}: icons on the page`);
      assert.deepEqual(
        [found.classic, found.fantasy],
        theme === "classic" ? [found.icons, 0] : [0, found.icons],
        `${theme}: the icon drawings shown`,
      );
      for (const [width, height] of [
        [1000, 700],
        [1400, 900],
      ]) {
        await resize(width, height);
        await screenshot(`${theme}-${width}x${height}-browser`);
      }
      await closeDialogs();
      await screenshot(`${theme}-1400x900-desktop`);
      await resize(1000, 700);
      await screenshot(`${theme}-1000x700-desktop`);
    }
  });
});
