// The workspace against the real program: a second client's messages in the
// channel window, unread counts on the tabs, a private message's window, and a
// window's place kept across a restart.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { chooseMenuItem, chooseTheme, launchQuorvel, ROOT, startIrcd, startXvfb, tempDir, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

/** Waits for the window of `name`; resolves with its view id. */
function window_of(quorvel, name) {
  return waitFor(
    () =>
      quorvel.evaluate((label) => {
        const panel = document.querySelector(`section[aria-label="${label} window"]`);
        return panel ? panel.dataset.viewId : undefined;
      }, name),
    15_000,
    `the ${name} window`,
  );
}

/** Connects as `nickname`, joins `channel` and waits for its window. */
async function join(quorvel, nickname, channel) {
  assert.deepEqual(await quorvel.invoke("connect", { nickname }), { ok: true, value: null });
  await waitFor(
    async () => (await quorvel.invoke("execute", { input: `/join ${channel}`, target: "Status" })).ok,
    15_000,
    "connected",
  );
  return window_of(quorvel, channel);
}

/** Joins one more channel on the connection that `join` made; resolves with its view id. */
async function join_more(quorvel, channel) {
  assert.equal((await quorvel.invoke("execute", { input: `/join ${channel}`, target: "Status" })).ok, true);
  return window_of(quorvel, channel);
}

/** Waits until the workspace is large enough for Tile windows to be offered. */
function room_to_tile(quorvel) {
  return waitFor(
    () =>
      quorvel.evaluate(() => !document.querySelector('button.tool-button[aria-label="Tile windows"]').disabled),
    10_000,
    "room to tile",
  );
}

function click(quorvel, selector) {
  return quorvel.driver.findElement(By.css(selector)).click();
}

describe("workspace", () => {
  let xvfb;
  let ircd;
  let quorvel;
  let bob;
  let lobby;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd });
    bob = await IrcClient.connect({ ircd, nick: "bob" });
    await bob.join("#lobby");
    lobby = await join(quorvel, "alice", "#lobby");
  });

  after(async () => {
    bob?.close();
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
  });

  test("a second client's messages appear in the channel window, mentions highlighted, markup as text", async () => {
    // Only a shown window draws its lines.
    await click(quorvel, `#tab-${lobby}`);
    bob.send("PRIVMSG #lobby :good morning");
    bob.send("PRIVMSG #lobby :ALICE: <b>look</b> at www.alice.example");
    const lines = await waitFor(
      () =>
        quorvel.evaluate((id) => {
          const shown = [...document.querySelectorAll(`#panel-${id} .transcript .line.message`)];
          if (shown.length < 2) return undefined;
          return shown.map((line) => ({
            text: line.textContent.replace(/^\d\d:\d\d/, ""),
            mentioned: line.classList.contains("mentioned-message"),
            marks: [...line.querySelectorAll("mark.nickname-mention")].map((m) => m.textContent),
            // Elements of the line text other than the page's own (its isolate, marks, the note).
            elements: line.querySelectorAll("b ~ bdi *:not(mark), b ~ *:not(bdi):not(small)").length,
          }));
        }, lobby),
      15_000,
      "two messages from bob",
    );
    assert.deepEqual(lines, [
      { text: "‹bob› good morning", mentioned: false, marks: [], elements: 0 },
      {
        text: "‹bob› ALICE: <b>look</b> at www.alice.example",
        mentioned: true,
        marks: ["ALICE"],
        elements: 0,
      },
    ]);
  });

  test("the channel's tab counts unread lines while another window is active", async () => {
    // The lines of the test before were unread too: reading them first leaves a count of 0.
    await click(quorvel, `#tab-${lobby}`);
    await click(quorvel, "#tab-status");
    bob.send("PRIVMSG #lobby :one");
    bob.send("PRIVMSG #lobby :two, alice");
    const tab = await waitFor(
      () =>
        quorvel.evaluate((id) => {
          const button = document.getElementById(`tab-${id}`);
          const count = button?.querySelector(".unread-count")?.textContent;
          return count === "2"
            ? { count, mention: !!button.querySelector(".mention-badge"), title: button.title }
            : undefined;
        }, lobby),
      15_000,
      "two unread lines on the #lobby tab",
    );
    assert.deepEqual(tab, { count: "2", mention: true, title: "#lobby — 2 unread" });
    await click(quorvel, `#tab-${lobby}`);
    const cleared = await quorvel.evaluate(
      (id) => document.getElementById(`tab-${id}`).querySelector(".unread-count") === null,
      lobby,
    );
    assert.ok(cleared, "activating the window reads its lines");
  });

  test("a private message opens a query window", async () => {
    bob.send("PRIVMSG alice :psst, alice");
    const query = await waitFor(
      () =>
        quorvel.evaluate(() => {
          const panel = document.querySelector('section[aria-label="bob window"]');
          const unread = document.querySelector(`#tab-${panel?.dataset.viewId} .unread-count`)?.textContent;
          if (!unread) return undefined;
          return {
            id: panel.dataset.viewId,
            kind: panel.classList.contains("kind-query"),
            tab: !!document.getElementById(`tab-${panel.dataset.viewId}`),
            unread,
          };
        }),
      15_000,
      "the query window",
    );
    assert.equal(query.kind, true);
    assert.equal(query.tab, true);
    // The conversation opened while the page runs, behind #lobby: its first line is unread.
    assert.equal(query.unread, "1");
    // Only a shown window draws its lines.
    await click(quorvel, `#tab-${query.id}`);
    const text = await waitFor(
      () =>
        quorvel.evaluate(
          (id) => document.querySelector(`#panel-${id} .transcript .line.message`)?.textContent,
          query.id,
        ),
      15_000,
      "the query window's line",
    );
    assert.match(text, /‹bob› psst, alice$/);
    assert.equal(
      await quorvel.evaluate(() => !!document.querySelector('section[aria-label="bob window"] mark')),
      false,
      "private conversations are never highlighted",
    );
  });

  test("a maximized transcript at its end stays there while the main window grows and shrinks", async () => {
    const resize = async (width, height) => {
      const answer = await quorvel.invoke("window_action", { request: { action: "resize", width, height } });
      assert.deepEqual(answer, { ok: true, value: null });
      await waitFor(
        () => quorvel.evaluate((w) => Math.abs(window.innerWidth - w) < 2, width),
        10_000,
        `the window at ${width} × ${height}`,
      );
    };
    await click(quorvel, `#tab-${lobby}`);
    await resize(760, 480);
    // Fewer lines than the inbound flood limit lets one sender through at once.
    for (let i = 0; i < 15; i += 1) bob.send(`PRIVMSG #lobby :line ${i} of a long talk`);
    const end = () =>
      quorvel.evaluate((id) => {
        const transcript = document.querySelector(`#panel-${id} .transcript`);
        return {
          below: transcript.scrollHeight - transcript.scrollTop - transcript.clientHeight,
          jump: document.querySelector(`#panel-${id} .jump-latest`) !== null,
          last: transcript.textContent.includes("line 14 of a long talk"),
        };
      }, lobby);
    await waitFor(async () => (await end()).last, 15_000, "the last line");
    assert.equal(
      await quorvel.evaluate((id) => document.getElementById(`panel-${id}`).classList.contains("maximized"), lobby),
      true,
    );
    assert.ok((await end()).below < 28, "at the end before the resize");
    await resize(1270, 790);
    await resize(760, 480);
    const at_end = await waitFor(
      async () => {
        const shown = await end();
        return shown.below < 28 ? shown : undefined;
      },
      5_000,
      "the transcript at its end",
    );
    assert.equal(at_end.jump, false);
  });

  test("a busy workspace: several channels with talk, tiled (screenshot)", async () => {
    const channels = ["#overworld", "#minecraft", "#wow"];
    for (const channel of channels) {
      await bob.join(channel);
      await join_more(quorvel, channel);
    }
    const lines = [
      "anyone up for a dungeon run tonight?",
      "alice: bring the potions this time",
      "lag spike on the east server again",
    ];
    // The program drops a sender's lines beyond 5 a second once its burst allowance is spent, and
    // the case before this one spent most of bob's: pace them below that rate.
    for (const channel of ["#lobby", ...channels]) {
      for (const line of lines) {
        bob.send(`PRIVMSG ${channel} :${line}`);
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    }
    // Six windows need more room than the default window size gives them to tile.
    const resized = await quorvel.invoke("window_action", {
      request: { action: "resize", width: 1280, height: 800 },
    });
    assert.deepEqual(resized, { ok: true, value: null });
    await room_to_tile(quorvel);
    await click(quorvel, 'button.tool-button[aria-label="Tile windows"]');
    // Tiled, every window is shown and draws its lines.
    await waitFor(
      () =>
        quorvel.evaluate(
          (names, count) =>
            names.every(
              (name) =>
                document.querySelectorAll(`section[aria-label="${name} window"] .line.message`)
                  .length >= count,
            ),
          ["#overworld", "#minecraft", "#wow"],
          lines.length,
        ),
      15_000,
      "the talk in every channel",
    );
    const shots = path.join(ROOT, "build/e2e");
    await fs.mkdir(shots, { recursive: true });
    await fs.writeFile(
      path.join(shots, "busy-workspace.png"),
      await quorvel.driver.takeScreenshot(),
      "base64",
    );
    const maximized = await quorvel.evaluate(
      () => document.querySelectorAll(".chat-window.maximized").length,
    );
    assert.equal(maximized, 0, "tiling restores every window");
  });

  test("a window scrolled back, minimized and restored, is where the user left it", async () => {
    const place = () =>
      quorvel.evaluate((id) => {
        const transcript = document.querySelector(`#panel-${id} .transcript`);
        return {
          top: transcript.scrollTop,
          room: transcript.scrollHeight - transcript.clientHeight,
          lines: transcript.querySelectorAll(".line").length,
          jump: document.querySelector(`#panel-${id} .jump-latest`) !== null,
        };
      }, lobby);
    await click(quorvel, `#panel-${lobby} .transcript`);
    // A page back from the end: a place that is neither the start nor the end.
    await quorvel.driver.actions().sendKeys(Key.PAGE_UP).perform();
    // The key scrolls smoothly: the place is taken once it holds still.
    let last;
    const before = await waitFor(
      async () => {
        const now = await place();
        const still = last !== undefined && now.top === last.top;
        last = now;
        if (!still) await new Promise((resolve) => setTimeout(resolve, 250));
        return still && now.top > 0 && now.jump ? now : undefined;
      },
      5_000,
      "#lobby scrolled back",
    );
    await click(quorvel, `#panel-${lobby} button[aria-label="Minimize #lobby"]`);
    await waitFor(
      () => quorvel.evaluate((id) => document.getElementById(`panel-${id}`).getClientRects().length === 0, lobby),
      5_000,
      "#lobby minimized",
    );
    await click(quorvel, `#tab-${lobby}`);
    const after = await waitFor(
      async () => {
        const now = await place();
        return now.lines === before.lines ? now : undefined;
      },
      5_000,
      "#lobby shown again",
    );
    assert.deepEqual(after, before);
  });
});

describe("workspace layouts", () => {
  let xvfb;
  let ircd;
  let home;
  let quorvel;

  before(async () => {
    // Room for a main window of 1400 × 900.
    xvfb = await startXvfb({ screen: "1600x1000x24" });
    ircd = await startIrcd();
    home = await tempDir("home");
  });

  after(async () => {
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
    if (home) await fs.rm(home, { recursive: true, force: true });
  });

  const place = (id) =>
    quorvel.evaluate((view) => {
      const { left, top, width, height } = document.getElementById(`panel-${view}`).style;
      return { left, top, width, height };
    }, id);

  /** Every window's place, by its name. */
  const places = () =>
    quorvel.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll("section.chat-window")].map((panel) => {
          const { left, top, width, height } = panel.style;
          return [panel.getAttribute("aria-label"), { left, top, width, height }];
        }),
      ),
    );

  async function resize(width, height) {
    const answer = await quorvel.invoke("window_action", { request: { action: "resize", width, height } });
    assert.deepEqual(answer, { ok: true, value: null });
    await waitFor(
      () => quorvel.evaluate((w, h) => innerWidth === w && innerHeight === h, width, height),
      15_000,
      `a ${width} × ${height} viewport`,
    );
  }

  test("a window moved and resized comes back in the same place after a restart", async () => {
    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home });
    let lobby = await join(quorvel, "carol", "#lobby");
    await click(quorvel, `#tab-${lobby}`);
    // New windows open maximized by default: restore, then drag by the title and widen by keys.
    await click(quorvel, `#panel-${lobby} .caption-buttons button[aria-label="Maximize #lobby"]`);
    const title = await quorvel.driver.findElement(By.css(`#panel-${lobby} .child-title strong`));
    await quorvel.driver
      .actions({ async: true })
      .move({ origin: title })
      .press()
      .move({ origin: Origin.POINTER, x: 40, y: 30, duration: 100 })
      .release()
      .perform();
    const grip = await quorvel.driver.findElement(By.css(`#panel-${lobby} .child-resize`));
    await quorvel.driver.executeScript("arguments[0].focus()", grip);
    await quorvel.driver.actions().sendKeys("\ue012\ue012\ue015").perform();
    const moved = await place(lobby);
    const saved = await waitFor(
      async () => {
        const answer = await quorvel.invoke("get_preferences");
        const layout = answer.value?.layouts?.find((entry) => entry.key === "channel:#lobby");
        return layout && `${layout.width}px` === moved.width && `${layout.x}px` === moved.left
          ? layout
          : undefined;
      },
      10_000,
      "the saved layout",
    );
    assert.equal(saved.mode, "normal");
    assert.notEqual(moved.left, "18px", "the drag moved the window");

    // The window may be gone before WebDriver hands back the answer; the exit status tells.
    await quorvel.invoke("window_action", { request: { action: "close" } }).catch(() => {});
    assert.deepEqual(await quorvel.waitForExit(20_000), { code: 0, signal: null });
    await quorvel.stop();

    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home });
    lobby = await join(quorvel, "carol", "#lobby");
    assert.deepEqual(await place(lobby), moved);
  });

  test("a brief shrink of the main window leaves tiled windows as they were, saved and after a restart", async () => {
    const channels = ["#north", "#south", "#east", "#west"];
    for (const channel of channels) await join_more(quorvel, channel);
    await resize(1400, 900);
    await room_to_tile(quorvel);
    await quorvel.driver
      .actions()
      .keyDown(Key.CONTROL)
      .keyDown(Key.SHIFT)
      .sendKeys("t")
      .keyUp(Key.SHIFT)
      .keyUp(Key.CONTROL)
      .perform();
    const tiled = await waitFor(
      async () => {
        const shown = await places();
        return Object.values(shown).every((p) => p.left !== "" && p.width !== "") &&
          Object.keys(shown).length === 6 &&
          shown["#lobby window"].top === "0px" && shown["Status window"].left === "0px"
          ? shown
          : undefined;
      },
      10_000,
      "six tiled windows",
    );
    const fits = () =>
      quorvel.evaluate(() => {
        const area = document.querySelector(".workspace").getBoundingClientRect();
        return [...document.querySelectorAll("section.chat-window")].every(
          (panel) => panel.getBoundingClientRect().right <= area.right + 1,
        );
      });

    await resize(1100, 800);
    await waitFor(
      async () => JSON.stringify(await places()) !== JSON.stringify(tiled) && (await fits()),
      10_000,
      "the windows inside the smaller workspace",
    );
    await resize(1400, 900);
    await waitFor(
      async () => JSON.stringify(await places()) === JSON.stringify(tiled),
      10_000,
      "the tiled windows back",
    );

    // Saved while shrunk (a preference changed then makes a save): the user's places, not the shown.
    await resize(1100, 800);
    await waitFor(async () => JSON.stringify(await places()) !== JSON.stringify(tiled), 10_000, "shrunk again");
    const before = (await quorvel.invoke("get_preferences")).value.timestamps;
    await chooseMenuItem(quorvel, "View", "Timestamps");
    const saved = await waitFor(
      async () => {
        const answer = (await quorvel.invoke("get_preferences")).value;
        return answer.timestamps !== before ? answer.layouts : undefined;
      },
      10_000,
      "the save after the change",
    );
    const px = (value) => `${value}px`;
    const lobby_saved = saved.find((layout) => layout.key === "channel:#lobby");
    assert.deepEqual(
      { left: px(lobby_saved.x), top: px(lobby_saved.y), width: px(lobby_saved.width), height: px(lobby_saved.height) },
      tiled["#lobby window"],
    );

    await quorvel.invoke("window_action", { request: { action: "close" } }).catch(() => {});
    assert.deepEqual(await quorvel.waitForExit(20_000), { code: 0, signal: null });
    await quorvel.stop();

    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home });
    await join(quorvel, "carol", "#lobby");
    for (const channel of channels) await join_more(quorvel, channel);
    await resize(1400, 900);
    await waitFor(
      async () => JSON.stringify(await places()) === JSON.stringify(tiled),
      10_000,
      "the tiled windows after the restart",
    );
  });

  test("tiled windows are laid out again when a look or a banner resizes the workspace; a tab chosen over a maximized window opens maximized", async () => {
    /**
     * How the shown windows fill the workspace: the share of it they cover, the worst overlap, and
     * whether each title bar is in view (not under another window, not outside the workspace).
     */
    const filling = () =>
      quorvel.evaluate(() => {
        const area = document.querySelector(".workspace");
        const frame = area.getBoundingClientRect();
        const panels = [...document.querySelectorAll("section.chat-window")].filter(
          (panel) => panel.getClientRects().length > 0,
        );
        const boxes = panels.map((panel) => panel.getBoundingClientRect());
        let overlap = 0;
        boxes.forEach((a, i) =>
          boxes.slice(i + 1).forEach((b) => {
            const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
            const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
            if (w > 0 && h > 0) overlap = Math.max(overlap, Math.min(w, h));
          }),
        );
        const inside = boxes.every(
          (b) => b.left >= frame.left - 1 && b.top >= frame.top - 1 && b.right <= frame.right + 1 && b.bottom <= frame.bottom + 1,
        );
        const titles = panels.every((panel) => {
          const bar = panel.querySelector(".child-title").getBoundingClientRect();
          return panel.contains(document.elementFromPoint(bar.left + 12, bar.top + bar.height / 2));
        });
        const covered = boxes.reduce((sum, b) => sum + b.width * b.height, 0) / (area.clientWidth * area.clientHeight);
        return { windows: boxes.length, covered: Math.round(covered * 1000) / 1000, overlap: Math.round(overlap), inside, titles };
      });
    const tiled = (what) =>
      waitFor(
        async () => {
          const now = await filling();
          return now.windows === 6 && now.inside && now.titles && now.covered >= 0.99 && now.covered <= 1.01 && now.overlap <= 1
            ? now
            : undefined;
        },
        10_000,
        what,
      ).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await filling())}`);
      });
    const banner = async (shown) => {
      if (shown) {
        await quorvel.driver.findElement(By.css("#input-status")).sendKeys("hello", Key.ENTER);
      } else {
        await click(quorvel, '.error-banner button[aria-label="Dismiss error"]');
      }
      await waitFor(
        () => quorvel.evaluate((want) => (document.querySelector(".error-banner") !== null) === want, shown),
        5_000,
        shown ? "the banner" : "no banner",
      );
    };
    const tile = () => click(quorvel, 'button.tool-button[aria-label="Tile windows"]');
    await resize(1400, 900);
    await chooseTheme(quorvel, "midnight");
    await tile();
    await tiled("six tiles in the midnight look");
    await chooseTheme(quorvel, "classic");
    await tiled("the tiles after midnight → classic");
    await tile();
    await chooseTheme(quorvel, "midnight");
    await tiled("the tiles after classic → midnight");
    await chooseTheme(quorvel, "classic");
    await banner(true);
    await tiled("the tiles under a banner");
    await banner(false);
    await tiled("the tiles once the banner went");
    await banner(true);
    await tile();
    await banner(false);
    await tiled("tiles made under the banner, once it went");

    const ids = await quorvel.evaluate(() =>
      [...document.querySelectorAll("section.chat-window")].map((panel) => panel.dataset.viewId),
    );
    await click(quorvel, `#panel-${ids[1]} button[aria-label^="Maximize"]`);
    await click(quorvel, `#tab-${ids[2]}`);
    const shown = await waitFor(
      () =>
        quorvel.evaluate(() => {
          const panels = [...document.querySelectorAll("section.chat-window")].filter(
            (panel) => panel.getClientRects().length > 0,
          );
          return panels.length > 0 && panels.every((panel) => panel.classList.contains("active-window"))
            ? panels.map((panel) => ({ id: panel.dataset.viewId, maximized: panel.classList.contains("maximized") }))
            : undefined;
        }),
      5_000,
      "the chosen window alone",
    );
    assert.deepEqual(shown, [{ id: ids[2], maximized: true }]);
  });
});
