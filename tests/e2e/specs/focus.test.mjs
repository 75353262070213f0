// Typed text goes where the user sees the caret: every road that opens or activates a window,
// walked with real key and pointer events, then a line typed into whatever has the focus; the
// other users on the server tell which target received it. Cascaded windows first, then
// maximized ones, where a wrong focus would type into a hidden window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { By, Key, Origin } from "selenium-webdriver";
import { chooseMenuItem, connectThroughDialog, startStack, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

let stack;
let users = [];

before(async () => {
  stack = await startStack({ ircd: { autojoin: "#lobby" } });
  const { ircd } = stack;
  users = await Promise.all(["bob", "erin", "dave"].map((nick) => IrcClient.connect({ ircd, nick })));
  await users[0].join("#fishing");
  await users[0].join("#overworld");
  await connectThroughDialog(stack.quorvel, "alice");
  await active_window("#lobby", 30_000);
});

after(async () => {
  for (const user of users) user.close();
  await stack?.stop();
});

const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);
const driver = () => stack.quorvel.driver;
const [bob, erin, dave] = [0, 1, 2].map((index) => () => users[index]);

/** Keys as the keyboard sends them, to whatever has the focus. */
function keys(...sequence) {
  return driver().actions().sendKeys(...sequence).perform();
}

/** A chord: the modifiers held down around one key. */
function chord(modifiers, key) {
  let actions = driver().actions();
  for (const modifier of modifiers) actions = actions.keyDown(modifier);
  actions = actions.sendKeys(key);
  for (const modifier of [...modifiers].reverse()) actions = actions.keyUp(modifier);
  return actions.perform();
}

/** Two frames, the time a person takes at least between seeing a change and typing. */
function settle() {
  return driver().executeAsyncScript(
    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));",
  );
}

function active_window(name, ms = 15_000) {
  return waitFor(
    () =>
      page(
        (label) =>
          document.querySelector(".active-window")?.getAttribute("aria-label") === label &&
          document.querySelector("dialog[open]") === null,
        `${name} window`,
      ),
    ms,
    `${name} active with no dialog open`,
  );
}

/** Where the other users heard a line: the PRIVMSG target that carried it. */
async function heard(text) {
  const line = await waitFor(
    () =>
      users
        .flatMap((user) => user.messages)
        .find((m) => m.command === "PRIVMSG" && m.nick === "alice" && m.params[1] === text),
    10_000,
    `"${text}" on the server`,
  );
  return line.params[0];
}

/** Types a line and Enter into the focused element; the server must receive it for `target`. */
async function typed_reaches(text, target) {
  await settle();
  await keys(text, Key.ENTER);
  assert.equal(await heard(text), target, `"${text}" was typed where the caret was`);
}

async function element(selector) {
  return waitFor(async () => (await driver().findElements(By.css(selector)))[0], 10_000, selector);
}

function member(window_name, nickname) {
  return element(`section[aria-label="${window_name} window"] aside button[title^="${nickname}"]`);
}

const choose = (menu, item) => chooseMenuItem(stack.quorvel, menu, item);

test("cascaded: the private-conversation dialog opened from a channel's input", async () => {
  await chord([Key.CONTROL, Key.SHIFT], "c");
  await waitFor(() => page(() => document.querySelector(".chat-window.maximized") === null), 5_000, "cascade");
  await (await element('section[aria-label="#lobby window"] .composer input')).click();
  await chord([Key.CONTROL], "n");
  await element("#person-input");
  await chord([Key.CONTROL], "a");
  await keys("erin", Key.ENTER);
  await active_window("erin");
  await typed_reaches("for erin only", "erin");
});

test("cascaded: the Join dialog, a tab, a member's double-click and Enter, Ctrl+Tab", async () => {
  // The Join dialog offers "#lobby", selected: typing replaces it.
  await chord([Key.CONTROL], "j");
  await element("#dialog-channel");
  await settle();
  await keys("#fishing", Key.ENTER);
  await active_window("#fishing");
  await typed_reaches("fish on", "#fishing");

  await (await element('[role="tab"][aria-label="#lobby"]')).click();
  await active_window("#lobby");
  await typed_reaches("back in the lobby", "#lobby");

  await driver().actions().doubleClick(await member("#lobby", "erin")).perform();
  await active_window("erin");
  await typed_reaches("erin again", "erin");

  await (await element('[role="tab"][aria-label="#lobby"]')).click();
  await active_window("#lobby");
  await (await member("#lobby", "bob")).click();
  await keys(Key.ENTER);
  await active_window("bob");
  await typed_reaches("hello bob", "bob");

  // Ctrl+Tab on to the next window that takes typed text (the Status window sends none).
  let next = "bob";
  for (let presses = 0; presses < 3 && (next === "bob" || next === "Status"); presses += 1) {
    const before = next;
    await chord([Key.CONTROL], Key.TAB);
    next = await waitFor(
      () =>
        page((previous) => {
          const label = document.querySelector(".active-window")?.getAttribute("aria-label");
          const name = label?.replace(/ window$/, "");
          return name !== previous ? name : undefined;
        }, before),
      5_000,
      "the next window",
    );
  }
  await typed_reaches("the next one", next);
});

test("cascaded: a private message that arrives while the user types keeps the focus", async () => {
  await (await element('[role="tab"][aria-label="#lobby"]')).click();
  await active_window("#lobby");
  await settle();
  await keys("half");
  dave().send("PRIVMSG alice :psst, alice");
  await waitFor(
    () => page(() => document.querySelector('section[aria-label="dave window"]') !== null),
    10_000,
    "dave's window",
  );
  await settle();
  await keys(" and whole", Key.ENTER);
  assert.equal(await heard("half and whole"), "#lobby");
});

test("maximized: the channel browser from the toolbar, the navigator, the dialog, Create", async () => {
  await choose("Window", "Maximize workspace");
  await waitFor(() => page(() => document.querySelector(".active-window.maximized") !== null), 5_000, "maximized");

  await (await element('button.tool-button[aria-label="Browse channels"]')).click();
  await element("#channel-filter");
  await settle();
  const place = () =>
    page(() => {
      const { top, height } = document.querySelector("dialog[open]").getBoundingClientRect();
      return { top, height };
    });
  await waitFor(
    () => page(() => document.querySelectorAll("#public-channel-table td.directory-name").length > 1),
    15_000,
    "the channel list",
  );
  const placed = await place();
  await keys("overworld");
  // The list narrows once the typing pauses: the row is taken from the narrowed list, as seen.
  const row = await waitFor(
    async () => {
      const rows = await driver().findElements(By.css("#public-channel-table td.directory-name"));
      if (rows.length !== 1 || (await rows[0].getAttribute("title")) !== "#overworld") return undefined;
      return rows[0];
    },
    15_000,
    "#overworld alone in the browser",
  );
  // The filter narrows the list, not the dialog: it stays where the pointer found it.
  assert.deepEqual(await place(), placed);
  await waitFor(
    () => page(() => !document.querySelector("dialog[open] .directory-actions .default-button").disabled),
    15_000,
    "joining possible",
  );
  await driver().actions().doubleClick(row).perform();
  await active_window("#overworld");
  await typed_reaches("over the world", "#overworld");

  await (await element('.channel-navigator button[title^="#lobby"]')).click();
  await active_window("#lobby");
  await typed_reaches("lobby from the navigator", "#lobby");

  // The dialog keeps "erin" from before, selected.
  await chord([Key.CONTROL], "n");
  await element("#person-input");
  await settle();
  await keys("dave", Key.ENTER);
  await active_window("dave");
  await typed_reaches("dave, maximized", "dave");

  await chord([Key.CONTROL, Key.SHIFT], "j");
  await element("#dialog-channel");
  await keys("raid", Key.ENTER);
  await active_window("#raid", 20_000);
  await bob().join("#raid");
  await typed_reaches("raid tonight", "#raid");
});

test("Escape closes the channel browser from its Find field at once", async () => {
  await chord([Key.CONTROL], "l");
  await element("#channel-filter");
  await settle();
  await keys("lob");
  await waitFor(
    () => page(() => document.querySelector("#channel-filter")?.value === "lob"),
    5_000,
    "the filter typed",
  );
  await keys(Key.ESCAPE);
  await waitFor(() => page(() => document.querySelector("dialog[open]") === null), 5_000, "closed");
});

/** Presses the main button at a point of the page, whatever lies there. */
async function press_at(x, y) {
  await driver()
    .actions()
    .move({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y) })
    .press()
    .release()
    .perform();
}

/**
 * A point where a press lands on `part` of a window other than the active one, with that window's
 * name: the part's `at` point must not lie under another window.
 */
function uncovered(part) {
  return waitFor(
    () =>
      page((which) => {
        const spots = {
          // Inside the grip's drawn corner.
          grip: (panel) => {
            const box = panel.querySelector(".child-resize")?.getBoundingClientRect();
            return box && [box.right - 3, box.bottom - 3, panel.querySelector(".child-resize")];
          },
          // On the left edge of the frame, halfway down.
          frame: (panel) => {
            const box = panel.getBoundingClientRect();
            return [box.left + 1, box.top + box.height / 2, panel];
          },
        };
        // The frame's window takes typed lines: not the Status window.
        const windows = `section.chat-window:not(.active-window)${which === "frame" ? ":not(.kind-status)" : ""}`;
        for (const panel of document.querySelectorAll(windows)) {
          const spot = spots[which](panel);
          if (!spot) continue;
          const [x, y, target] = spot;
          if (document.elementFromPoint(x, y) === target) {
            return { x, y, name: panel.getAttribute("aria-label").replace(/ window$/, "") };
          }
        }
        return undefined;
      }, part),
    5_000,
    `an uncovered ${part}`,
  );
}

test("cascaded: a press on a window's resize grip or its frame activates it and gives it the keys", async () => {
  await chord([Key.CONTROL, Key.SHIFT], "c");
  await waitFor(() => page(() => document.querySelector(".chat-window.maximized") === null), 5_000, "cascade");
  for (const part of ["grip", "frame"]) {
    await (await element('[role="tab"][aria-label="#lobby"]')).click();
    await active_window("#lobby");
    const spot = await uncovered(part);
    await press_at(spot.x, spot.y);
    await active_window(spot.name);
    // A press on the frame, which takes no focus, leaves the keys with the window's input line.
    if (part === "frame") {
      await typed_reaches(`typed after a press on ${spot.name}'s frame`, spot.name);
      continue;
    }
    // The pressed grip holds the keys: its arrows resize the window that the press activated.
    const width = () =>
      page((label) => document.querySelector(`section[aria-label="${label}"]`).offsetWidth, `${spot.name} window`);
    const before = await width();
    await settle();
    await keys(Key.ARROW_LEFT);
    await waitFor(async () => (await width()) === before - 10, 5_000, `ArrowLeft narrows ${spot.name}`);
  }
});

test("Ctrl+F4 closes the active window and the next active one takes the keys", async () => {
  await chord([Key.CONTROL], "n");
  await element("#person-input");
  await chord([Key.CONTROL], "a");
  await keys("erin", Key.ENTER);
  await active_window("erin");
  await settle();
  await chord([Key.CONTROL], Key.F4);
  const next = await waitFor(
    () =>
      page(() => {
        const name = document.querySelector(".active-window")?.getAttribute("aria-label")?.replace(/ window$/, "");
        const gone = document.querySelector('section[aria-label="erin window"]') === null;
        return gone && name !== "erin" ? name : undefined;
      }),
    10_000,
    "erin's window closed and another active",
  );
  // The Status window sends no typed lines: what it holds is asked of the page instead.
  if (next === "Status") {
    await settle();
    assert.equal(
      await page(() => document.activeElement?.closest(".active-window .composer") != null),
      true,
      "the Status input line has the keys",
    );
    return;
  }
  await typed_reaches(`after closing erin, to ${next}`, next);
});

test("tiled: a press on any window's resize grip activates it, and typed text goes to its input line", async () => {
  await chord([Key.CONTROL, Key.SHIFT], "t");
  const tiled = () =>
    page(() => {
      const panels = [...document.querySelectorAll("section.chat-window")];
      const tops = new Set(panels.map((panel) => panel.offsetTop));
      return panels.length > 0 && tops.size < panels.length && !panels.some((p) => p.matches(".maximized"));
    });
  await waitFor(tiled, 5_000, "tiled: windows side by side");
  await settle();
  const grips = await page(() =>
    [...document.querySelectorAll("section.chat-window:not(.kind-status)")].map((panel) => {
      const grip = panel.querySelector(".child-resize");
      const box = grip?.getBoundingClientRect();
      const x = box ? box.right - 3 : 0;
      const y = box ? box.bottom - 3 : 0;
      return {
        name: panel.getAttribute("aria-label").replace(/ window$/, ""),
        x,
        y,
        uncovered: grip != null && document.elementFromPoint(x, y) === grip,
      };
    }),
  );
  const reachable = grips.filter((grip) => grip.uncovered);
  assert.ok(reachable.length > 0, "some grip is uncovered");
  for (const grip of reachable) {
    await press_at(grip.x, grip.y);
    await active_window(grip.name);
    await typed_reaches(`typed after a press on ${grip.name}'s grip`, grip.name);
  }
});

test("a private conversation that opens at the end of a full tab strip is scrolled into view", async () => {
  await (await element('[role="tab"][aria-label="Status"]')).click();
  await active_window("Status");
  const full = await page(() => {
    const strip = document.querySelector(".switchbar");
    return { overflow: strip.scrollWidth > strip.clientWidth, at_start: strip.scrollLeft < 2 };
  });
  assert.deepEqual(full, { overflow: true, at_start: true }, "a full strip, scrolled to its start");
  erin().send("PRIVMSG alice :are you there?");
  const place = await waitFor(
    () =>
      page(() => {
        const tab = document.querySelector('[role="tab"][aria-label="erin"]')?.closest(".conversation-tab");
        if (!tab || !tab.classList.contains("has-unread")) return undefined;
        const strip = document.querySelector(".switchbar").getBoundingClientRect();
        const box = tab.getBoundingClientRect();
        return { shown: box.left >= strip.left - 0.5 && box.right <= strip.right + 0.5 };
      }),
    10_000,
    "erin's tab with its unread line",
  );
  await settle();
  assert.deepEqual(place, { shown: true }, "erin's tab lies inside the strip");
});

test("a channel left keeps its member list's hint at the foot of the list", async () => {
  assert.deepEqual(await stack.quorvel.invoke("execute", { input: "/part #raid", target: "#raid" }), {
    ok: true,
    value: null,
  });
  await (await element('[role="tab"][aria-label="#raid"]')).click();
  const place = await waitFor(
    () =>
      page(() => {
        const aside = document.querySelector('section[aria-label="#raid window"] aside');
        const empty = aside?.querySelector(".member-empty");
        if (!empty || empty.textContent !== "No active roster") return undefined;
        const hint = aside.querySelector(".member-hint").getBoundingClientRect();
        const box = aside.getBoundingClientRect();
        return { hint_at_foot: Math.abs(box.bottom - aside.clientTop - hint.bottom) <= 1 };
      }),
    10_000,
    "#raid left, with no roster",
  );
  assert.deepEqual(place, { hint_at_foot: true }, "the hint closes the list at its foot");
});

test("a menu action gives the focus back to where it was", async () => {
  await choose("Window", "#lobby");
  await active_window("#lobby");
  await (await element('section[aria-label="#lobby window"] .composer input')).click();
  await choose("Tools", "Clear this window");
  await typed_reaches("after clearing", "#lobby");
  // Last: nothing after it is sent.
  await choose("File", "Disconnect");
  await waitFor(
    () => page(() => document.activeElement?.closest('section[aria-label="#lobby window"] .composer') != null),
    5_000,
    "the focus back on the #lobby input",
  );
});
