// A long member list against the real program: 150 other users in one channel, so the list draws
// only the rows near its visible part. Real keys walk the members in list order whatever rows are
// drawn, and members who leave or join above the view under a still pointer take the hover and
// the tooltip off the row that now shows someone else until the pointer moves. Captures of that
// in both looks go to artifacts/.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { chooseTheme, connectThroughDialog, startStack, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";
import * as x_pointer from "../lib/x_pointer.mjs";

const ARTIFACTS = path.resolve(import.meta.dirname, "../artifacts");
const CROWD = "#crowd";
const COUNT = 150;
const run = promisify(execFile);
const nick = (letter, n) => `${letter}${String(n).padStart(4, "0")}`;

let stack;
const members = new Map();

/** `count` users named `letter` and a number from 1, each in the channel, made in batches. */
async function crowd(letter, count) {
  for (let start = 1; start <= count; start += 30) {
    await Promise.all(
      Array.from({ length: Math.min(30, count - start + 1) }, async (_, i) => {
        const name = nick(letter, start + i);
        const user = await IrcClient.connect({ ircd: stack.ircd, nick: name });
        members.set(name, user);
        await user.join(CROWD);
      }),
    );
  }
}

before(async () => {
  stack = await startStack();
  await crowd("m", COUNT);
  const { quorvel } = stack;
  await connectThroughDialog(quorvel, "alice");
  await waitFor(
    async () => (await quorvel.invoke("execute", { input: `/join ${CROWD}`, target: "Status" })).ok,
    15_000,
    "connected",
  );
  await heading(COUNT + 1);
  // Windows open maximized: the channel's fills the workspace once its tab is chosen.
  await stack.quorvel.driver.findElement(By.css(`[role="tab"][aria-label="${CROWD}"]`)).click();
  await waitFor(
    () =>
      page(
        (label) =>
          document.querySelector(`section[aria-label="${label} window"].active-window.maximized`) !== null,
        CROWD,
      ),
    10_000,
    "the channel's window maximized",
  );
});

after(async () => {
  for (const user of members.values()) user.close();
  await stack?.stop();
});

const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);
const driver = () => stack.quorvel.driver;
const LIST = `section[aria-label="${CROWD} window"] aside ul`;

function heading(count) {
  return waitFor(
    () =>
      page(
        (label, text) =>
          document.querySelector(`section[aria-label="${label} window"] .members-heading`)?.textContent ===
          text,
        CROWD,
        `Members (${count})`,
      ),
    60_000,
    `${count} members shown`,
  );
}

function keys(...sequence) {
  return driver()
    .actions()
    .sendKeys(...sequence)
    .perform();
}

function shift_tab() {
  return driver().actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
}

/** The focused member row's place in the roster, or null when the focus is outside the list. */
function focused_position() {
  return page((list) => {
    const row = document.activeElement?.closest("li");
    return row && document.querySelector(list).contains(row)
      ? Number(row.getAttribute("aria-posinset"))
      : null;
  }, LIST);
}

async function member_row(name) {
  return waitFor(
    async () => (await driver().findElements(By.css(`${LIST} li button[title="${name}"]`)))[0],
    10_000,
    `the row of ${name}`,
  );
}

test("Tab and Shift+Tab go from member to member in list order, after a scroll drew the last rows", async () => {
  await (await member_row(nick("m", 3))).click();
  const start = await focused_position();
  assert.ok(start > 1, "the clicked row has the focus");
  await page((list) => {
    const element = document.querySelector(list);
    element.scrollTop = element.scrollHeight;
  }, LIST);
  await waitFor(
    () =>
      page((list) => {
        const element = document.querySelector(list);
        return element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
      }, LIST),
    10_000,
    "the list scrolled to its end",
  );
  // The scroll's rows are drawn in its event, which comes with the next frame.
  await driver().executeAsyncScript(
    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));",
  );
  const drawn = await page(
    (list, next) => document.querySelector(`${list} li[aria-posinset="${next}"]`) !== null,
    LIST,
    start + 1,
  );
  assert.equal(drawn, false, "the row after the focused one is not drawn before Tab");

  await keys(Key.TAB);
  await waitFor(async () => (await focused_position()) === start + 1, 5_000, "Tab to the next member");
  for (let position = start; position >= 1; position -= 1) {
    await shift_tab();
    await waitFor(async () => (await focused_position()) === position, 5_000, `Shift+Tab to row ${position}`);
  }
  // The first row lets the focus out of the list, and so does the last.
  await shift_tab();
  await waitFor(async () => (await focused_position()) === null, 5_000, "Shift+Tab out of the list");
  await page((list) => {
    const element = document.querySelector(list);
    element.scrollTop = element.scrollHeight;
  }, LIST);
  const last = await waitFor(
    async () => (await driver().findElements(By.css(`${LIST} li[aria-posinset="${COUNT + 1}"] button`)))[0],
    10_000,
    "the last row",
  );
  await last.click();
  await keys(Key.TAB);
  await waitFor(async () => (await focused_position()) === null, 5_000, "Tab out of the list");
});

/** The focused row's place, whether it lies inside the list's visible part, and its focus ring. */
function focused_row() {
  return page((list) => {
    const element = document.querySelector(list);
    const button = document.activeElement;
    const row = button?.closest("li");
    if (!row || !element.contains(row)) return null;
    const box = button.getBoundingClientRect();
    const view = element.getBoundingClientRect();
    const style = getComputedStyle(button);
    return {
      position: Number(row.getAttribute("aria-posinset")),
      in_view: box.top >= view.top - 1 && box.bottom <= view.bottom + 1,
      ring: style.outlineStyle !== "none" && Number.parseFloat(style.outlineWidth) > 0,
    };
  }, LIST);
}

test("keys in the member list take the focus along with the view, and the focused row shows a ring", async () => {
  const last = COUNT + 1;
  for (const theme of ["classic", "midnight"]) {
    await chooseTheme(stack.quorvel, theme);
    await page((list) => {
      document.querySelector(list).scrollTop = 0;
    }, LIST);
    await (await member_row(nick("m", 3))).click();
    const start = await focused_position();
    // Each key, the row it moves the focus to from the row before.
    const steps = [
      [Key.END, () => last],
      [Key.HOME, () => 1],
      [Key.PAGE_DOWN, (from) => (from > 1 ? from : undefined)],
      [Key.ARROW_DOWN, (from, before) => before + 1],
      [Key.ARROW_UP, (from, before) => before - 1],
      [Key.END, () => last],
    ];
    let before = start;
    for (const [key, expected] of steps) {
      await keys(key);
      const row = await waitFor(
        async () => {
          const now = await focused_row();
          return now && now.position !== before ? now : undefined;
        },
        5_000,
        `${theme}: the focus moved from row ${before}`,
      );
      const wanted = expected(row.position, before);
      assert.equal(row.position, wanted, `${theme}: the focused row after a key from row ${before}`);
      assert.equal(row.in_view, true, `${theme}: row ${row.position} is shown`);
      assert.equal(row.ring, true, `${theme}: row ${row.position} shows its focus ring`);
      before = row.position;
    }
    // On from the row that End showed: Shift+Tab goes to the one above it, not back to the top.
    await shift_tab();
    await waitFor(async () => (await focused_row())?.position === last - 1, 5_000, `${theme}: Shift+Tab from the end`);
    assert.equal((await focused_row()).in_view, true, `${theme}: the row above the last is shown`);
    await capture(`${theme}-focus-ring`);
  }
});

/** The row under a point of the page, its colours and tooltip, and the list's state. */
function under(x, y) {
  return page(
    (list, at_x, at_y) => {
      const look = (button) => {
        const style = getComputedStyle(button);
        return `${style.color} ${style.backgroundColor} ${style.backgroundImage}`;
      };
      const element = document.querySelector(list);
      const button = document.elementFromPoint(at_x, at_y)?.closest("button");
      if (!button || !element.contains(button)) return null;
      return {
        name: button.querySelector(".member-name").textContent,
        title: button.getAttribute("title"),
        look: look(button),
        stale: element.classList.contains("hover-stale"),
        titled: element.querySelectorAll("button[title]").length,
      };
    },
    LIST,
    x,
    y,
  );
}

// The X server's own pointer and the toolkit's tooltips on this stack's screen.
const pointer_to = (x, y) => x_pointer.pointer_to(stack.xvfb.display, x, y);
const tooltip_shown = () => x_pointer.tooltip_shown(stack.xvfb.display);
const shows_tooltip = (x, y, what) => x_pointer.shows_tooltip(stack.xvfb.display, x, y, what);

async function capture(name) {
  await fs.mkdir(ARTIFACTS, { recursive: true });
  const [width, height] = await driver().executeAsyncScript(`
    const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done([innerWidth, innerHeight]), 300)));`);
  await run(
    "import",
    [
      "-display",
      stack.xvfb.display,
      "-window",
      "root",
      "-crop",
      `${width}x${height}+0+0`,
      "+repage",
      path.join(ARTIFACTS, `members-${name}.png`),
    ],
    { timeout: 60_000 },
  );
}

test("rows that move under a still pointer lose the hover and the tooltip until it moves", async () => {
  // Classic: forty members above the view leave. Midnight: forty join above it.
  const rounds = [
    { theme: "classic", change: () => leave(2, 41), count: COUNT + 1 - 40 },
    { theme: "midnight", change: () => crowd("k", 40), count: COUNT + 1 },
  ];
  for (const { theme, change, count } of rounds) {
    await chooseTheme(stack.quorvel, theme);
    // Sixty rows above the view, and a point in the middle of a row halfway down.
    const spot = await page((list) => {
      const element = document.querySelector(list);
      const row = element.querySelector("li").getBoundingClientRect().height;
      element.scrollTop = 60 * row;
      const box = element.getBoundingClientRect();
      const y = box.top + box.height / 2;
      return { x: Math.round(box.left + box.width / 2), y: Math.round(y - ((y - box.top) % row) + row / 2) };
    }, LIST);
    const rest = await page((list) => {
      const style = getComputedStyle(document.querySelector(`${list} li button:not(.selected-member)`));
      return `${style.color} ${style.backgroundColor} ${style.backgroundImage}`;
    }, LIST);
    await pointer_to(spot.x, spot.y);
    const hovered = await waitFor(
      async () => {
        const row = await under(spot.x, spot.y);
        return row && row.look !== rest ? row : undefined;
      },
      10_000,
      `${theme}: the hovered row highlighted`,
    );
    assert.equal(hovered.title, hovered.name, `${theme}: the hovered row's tooltip`);
    // The toolkit shows a tooltip once the pointer rests after a move within the row.
    await shows_tooltip(spot.x, spot.y, `${theme}: the hovered row's tooltip on the screen`);

    await change();
    await heading(count);
    const moved = await under(spot.x, spot.y);
    assert.notEqual(moved.name, hovered.name, `${theme}: another member under the pointer`);
    assert.deepEqual(
      { stale: moved.stale, title: moved.title, titled: moved.titled, look: moved.look },
      { stale: true, title: null, titled: 0, look: rest },
      `${theme}: no hover and no tooltip on the row that changed`,
    );
    await waitFor(
      async () => !(await tooltip_shown()),
      10_000,
      `${theme}: the old tooltip gone from the screen`,
    );
    await capture(`${theme}-hover-stale`);

    await pointer_to(spot.x + 2, spot.y);
    const back = await waitFor(
      async () => {
        const row = await under(spot.x + 2, spot.y);
        return row && !row.stale && row.look === hovered.look ? row : undefined;
      },
      10_000,
      `${theme}: the hover back once the pointer moved`,
    );
    assert.equal(back.title, moved.name, `${theme}: the tooltip back`);
    await shows_tooltip(spot.x + 2, spot.y, `${theme}: the tooltip of the row now under the pointer`);
    await capture(`${theme}-hover-back`);
  }
});

/** Members `from` to `to` (by number) leave the server. */
function leave(from, to) {
  for (let n = from; n <= to; n += 1) {
    const user = members.get(nick("m", n));
    user.send("QUIT :gone");
    members.delete(nick("m", n));
  }
}

test("a member's context menu opens inside the window and takes the row's tooltip down", async () => {
  for (const theme of ["classic", "midnight"]) {
    await chooseTheme(stack.quorvel, theme);
    // The middle of the third row, with the list scrolled to its top and its rows drawn there.
    await page((list) => {
      document.querySelector(list).scrollTop = 0;
    }, LIST);
    const spot = await waitFor(
      () =>
        page((list) => {
          const row = document.querySelector(`${list} li[aria-posinset="3"]`)?.getBoundingClientRect();
          const box = document.querySelector(list).getBoundingClientRect();
          if (!row || row.top < box.top || row.bottom > box.bottom) return undefined;
          return { x: Math.round(row.left + row.width / 2), y: Math.round(row.top + row.height / 2) };
        }, LIST),
      5_000,
      "the third row drawn in view",
    );
    await shows_tooltip(spot.x, spot.y, `${theme}: the row's tooltip on the screen`);
    await x_pointer.xdotool(stack.xvfb.display, "click", 3);
    const menu = await waitFor(
      () =>
        page(() => {
          const box = document.querySelector(".context-menu")?.getBoundingClientRect();
          return box && { left: box.left, top: box.top, right: box.right, bottom: box.bottom, width: innerWidth, height: innerHeight };
        }),
      10_000,
      `${theme}: the member's menu`,
    );
    assert.ok(
      menu.left >= 0 && menu.top >= 0 && menu.right <= menu.width && menu.bottom <= menu.height,
      `${theme}: the menu ${JSON.stringify(menu)} lies inside the window`,
    );
    await waitFor(async () => !(await tooltip_shown()), 5_000, `${theme}: the tooltip gone once the menu opened`);
    await capture(`${theme}-member-menu`);
    await keys(Key.ESCAPE);
    await waitFor(() => page(() => document.querySelector(".context-menu") === null), 5_000, "the menu closed");
  }
});
