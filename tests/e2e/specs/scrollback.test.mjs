// A transcript read back in a busy channel, against the real program: four users talk at 19 lines
// a second in #lobby, the real wheel (X buttons 4 and 5 under the pointer) scrolls the transcript
// back, and the line at the top of the view has to stay where it is while lines arrive, are drawn
// in paced batches and drop out of the kept history above it, tiled and maximized.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { By } from "selenium-webdriver";
import { launchQuorvel, startIrcd, startXvfb, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

const run = promisify(execFile);
const CHANNEL = "#lobby";
const LINES_PER_SECOND = 19;
/** Each below the program's limit of 5 lines a second per sender. */
const SENDERS = ["carol", "dave", "erin", "frank"];

/** The line at the top of the transcript's visible part and where it stands in the view. */
function top_line(quorvel, id) {
  return quorvel.evaluate((view) => {
    const transcript = document.querySelector(`#panel-${view} .transcript`);
    const box = transcript.getBoundingClientRect();
    const edge = box.top + transcript.clientTop;
    const line = [...transcript.querySelectorAll(".line")].find((each) => each.getBoundingClientRect().bottom > edge);
    const last = transcript.querySelector(".transcript-chunk:last-child .line:last-child");
    return {
      text: line?.textContent,
      at: line ? Math.round(line.getBoundingClientRect().top - edge) : undefined,
      last: last?.textContent,
      top: transcript.scrollTop,
      below: transcript.scrollHeight - transcript.scrollTop - transcript.clientHeight,
      jump: document.querySelector(`#panel-${view} .jump-latest`) !== null,
      lines: transcript.querySelectorAll(".line").length,
      centre: { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) },
    };
  }, id);
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe("a transcript read back under a flood", () => {
  let xvfb;
  let ircd;
  let quorvel;
  let lobby;
  const talkers = [];
  let flood;

  /** Real X input as the user's mouse gives it: the toolkit turns buttons 4 and 5 into wheel turns. */
  const xdotool = (...args) =>
    run("xdotool", args, { env: { ...process.env, DISPLAY: xvfb.display }, timeout: 10_000 });

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd });
    for (const nick of SENDERS) {
      const talker = await IrcClient.connect({ ircd, nick });
      await talker.join(CHANNEL);
      talkers.push(talker);
    }
    assert.deepEqual(await quorvel.invoke("connect", { nickname: "alice" }), { ok: true, value: null });
    for (const channel of [CHANNEL, "#quiet"]) {
      await waitFor(
        async () => (await quorvel.invoke("execute", { input: `/join ${channel}`, target: "Status" })).ok,
        15_000,
        `joined ${channel}`,
      );
    }
    lobby = await waitFor(
      () =>
        quorvel.evaluate((label) => document.querySelector(`section[aria-label="${label} window"]`)?.dataset.viewId, CHANNEL),
      15_000,
      "the channel's window",
    );
    await waitFor(
      () => quorvel.evaluate(() => document.querySelector('section[aria-label="#quiet window"]') !== null),
      15_000,
      "the second channel's window",
    );
    let n = 0;
    flood = setInterval(() => {
      talkers[n % talkers.length].send(`PRIVMSG ${CHANNEL} :line ${n}`);
      n += 1;
    }, 1000 / LINES_PER_SECOND);
  });

  after(async () => {
    clearInterval(flood);
    for (const talker of talkers) talker.close();
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
  });

  const arrangements = [
    {
      name: "tiled",
      arrange: () => quorvel.driver.findElement(By.css('button.tool-button[aria-label="Tile windows"]')).click(),
      shown: (id) => !document.getElementById(`panel-${id}`).classList.contains("maximized"),
    },
    {
      name: "maximized",
      arrange: async () => {
        await quorvel.driver.findElement(By.css(`#tab-${lobby}`)).click();
        await quorvel.driver.findElement(By.css(`#panel-${lobby} button[aria-label="Maximize ${CHANNEL}"]`)).click();
      },
      shown: (id) => document.getElementById(`panel-${id}`).classList.contains("maximized"),
    },
  ];

  for (const { name, arrange, shown } of arrangements) {
    test(`${name}: six wheel notches back, the line at the top stays while the talk goes on`, async () => {
      await arrange();
      await waitFor(() => quorvel.evaluate(shown, lobby), 10_000, `the channel's window ${name}`);
      const jump = await quorvel.driver.findElements(By.css(`#panel-${lobby} .jump-latest`));
      if (jump.length > 0) await jump[0].click();
      // Full kept history, read at its end.
      const start = await waitFor(
        async () => {
          const now = await top_line(quorvel, lobby);
          return now.lines >= 150 && now.below < 28 && !now.jump ? now : undefined;
        },
        30_000,
        "a long transcript followed at its end",
      );
      await xdotool("mousemove", String(start.centre.x), String(start.centre.y));
      await xdotool("click", "--repeat", "6", "--delay", "60", "4");
      // The wheel scrolls smoothly: the place is taken once the scroll offset or the line at the
      // top holds still.
      let last;
      const held = await waitFor(
        async () => {
          const now = await top_line(quorvel, lobby);
          const still =
            last !== undefined && (now.top === last.top || (now.text === last.text && now.at === last.at));
          last = now;
          if (!still) await pause(150);
          return still && now.jump ? now : undefined;
        },
        10_000,
        "the transcript scrolled back",
      );
      assert.ok(held.below >= 28, `${name}: scrolled back from the end (${held.below} px below)`);
      // Three seconds of talk: some 57 new lines, as many old ones gone from the kept history.
      for (let i = 0; i < 12; i += 1) {
        await pause(250);
        const now = await top_line(quorvel, lobby);
        assert.equal(now.text, held.text, `${name}: the same line at the top after ${(i + 1) * 250} ms`);
        assert.ok(Math.abs(now.at - held.at) <= 2, `${name}: the line moved from ${held.at} to ${now.at} px`);
        assert.equal(now.jump, true, `${name}: the jump button still shows`);
      }
      const later = await top_line(quorvel, lobby);
      assert.notEqual(later.last, held.last, `${name}: new lines arrived meanwhile`);
    });
  }
});
