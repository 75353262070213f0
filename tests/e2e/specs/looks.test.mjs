// The two looks against the real program: computed styles of the rules whose
// failure a user would see (navigator limits, member rows, a narrow window,
// the hidden watermark, square corners, icon sets), and screenshots of both
// looks at two window sizes for a person to inspect (artifacts/).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { launchQuorvel, startIrcd, startXvfb, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

const ARTIFACTS = path.resolve(import.meta.dirname, "../artifacts");
const THEMES = ["classic", "midnight"];
const run = promisify(execFile);

describe("looks", () => {
  let xvfb;
  let ircd;
  let quorvel;
  let lobby;
  let bob;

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

  /** Switches the look the way a user does: Preferences, the chat background, Apply. */
  async function useTheme(theme) {
    const current = await quorvel.evaluate(() => document.querySelector("main").className);
    if (current.includes(`theme-${theme}`)) return;
    await openFromToolbar("Preferences", "#theme");
    await click(`dialog[open] #theme option[value="${theme}"]`);
    await click("dialog[open] .dialog-actions .default-button");
    await waitFor(
      () =>
        quorvel.evaluate(
          (t) =>
            document.querySelector("main").classList.contains(`theme-${t}`) &&
            !document.querySelector("dialog[open]"),
          theme,
        ),
      10_000,
      `the ${theme} look`,
    );
  }

  /**
   * Writes a capture of the program's window to artifacts/. Taken from the X
   * server once the page has painted twice: WebKit's own screenshots of large
   * windows are slow enough to stall the session on a loaded machine.
   */
  async function screenshot(name) {
    await fs.mkdir(ARTIFACTS, { recursive: true });
    const [width, height] = await quorvel.driver.executeAsyncScript(`
      const done = arguments[0];
      requestAnimationFrame(() => requestAnimationFrame(() => done([innerWidth, innerHeight])));`);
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
    ircd = await startIrcd();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd });
    await waitFor(
      () => quorvel.evaluate(() => !!document.querySelector("main.desktop .channel-navigator")),
      30_000,
      "the desktop",
    );
  });

  after(async () => {
    bob?.close();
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
      panel.style.removeProperty("width");
      panel.style.removeProperty("right");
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
          watermarks: [...document.querySelectorAll(".workspace-watermark")].map(
            (mark) => getComputedStyle(mark).display,
          ),
          rounded: [...rounded].sort(),
          icons: icons.length,
          classic: drawn(".classic-art"),
          fantasy: drawn(".fantasy-art"),
        };
      });
      assert.deepEqual(found.watermarks, ["none"], `${theme}: the watermark`);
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
