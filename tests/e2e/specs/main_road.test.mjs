// The main road of a new user, against the real program and a real server: connect, land in
// #lobby, join #overworld from the channel navigator and talk with a second user there; a join
// that the server refuses; creating a game channel with a topic. Screenshots of the navigator and
// the channel browser go to build/e2e/.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { By, Key } from "selenium-webdriver";
import { connectThroughDialog, ROOT, startStack, typeInto, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";


// The global lobby and the official channel of each catalogued game.
const OFFICIAL_CHANNELS = [
  "#lobby",
  "#barrens",
  "#tristram",
  "#dust2",
  "#overworld",
  "#battlebus",
  "#summonersrift",
  "#the-range",
  "#los-santos",
  "#gulag",
  "#outpost",
];

let stack;
let bob;

before(async () => {
  // The server puts every new client into the lobby, as the demo server does.
  stack = await startStack({ ircd: { autojoin: "#lobby" } });
});

after(async () => {
  bob?.close();
  await stack?.stop();
});

/** Runs `body` in the page and answers what it returns. */
const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);

function selected_tab() {
  return page(
    () => document.querySelector('.conversation-tab [role="tab"][aria-selected="true"]')?.textContent,
  );
}

function navigator_button(title_start) {
  return page((start) => {
    const button = [...document.querySelectorAll(".navigator-channel")].find((candidate) =>
      candidate.title.startsWith(start),
    );
    return button ? { enabled: !button.disabled, text: button.textContent } : undefined;
  }, title_start);
}

test("connects, lands in #lobby, joins #overworld and talks with a second user", async () => {
  const { quorvel, ircd } = stack;
  const driver = quorvel.driver;
  bob = await IrcClient.connect({ ircd, nick: "bob" });
  await bob.join("#overworld");

  await connectThroughDialog(quorvel, "alice");

  await waitFor(
    async () =>
      (await page(() => document.querySelector('[data-testid="connection-state"]')?.textContent)) ===
      "ready",
    30_000,
    "the ready connection",
  );
  await waitFor(async () => (await selected_tab())?.includes("#lobby"), 20_000, "#lobby selected");

  // The channel list arrives without asking: #overworld is listed with bob in it.
  const overworld = await waitFor(
    async () => {
      await page(() => {
        const group = [...document.querySelectorAll(".navigator-group")].find((button) =>
          button.textContent.includes("Minecraft"),
        );
        if (group?.getAttribute("aria-expanded") === "false") group.click();
      });
      const button = await navigator_button("#overworld");
      return button?.enabled ? button : undefined;
    },
    20_000,
    "#overworld in the navigator",
  );
  assert.match(overworld.text, /#overworld1$/);
  await page(() =>
    [...document.querySelectorAll(".navigator-channel")]
      .find((button) => button.title.startsWith("#overworld"))
      .click(),
  );
  await waitFor(async () => (await selected_tab())?.includes("#overworld"), 20_000, "#overworld");

  const input = await driver.findElement(By.css(".active-window .composer input"));
  await input.sendKeys("hello from alice", Key.ENTER);
  const heard = await bob.waitFor(
    (m) => m.command === "PRIVMSG" && m.params[0] === "#overworld" && m.nick === "alice",
    10_000,
  );
  assert.equal(heard.params[1], "hello from alice");

  // WebKit carries MessagePort messages through its network process, so drawing a line must
  // not post one: React's scheduler is to yield through the window's own messages.
  await page(() => {
    const post = MessagePort.prototype.postMessage;
    window.port_posts = 0;
    MessagePort.prototype.postMessage = function (...args) {
      window.port_posts += 1;
      return post.apply(this, args);
    };
  });
  bob.send("PRIVMSG #overworld :hi alice, welcome");
  await waitFor(
    () =>
      page(() =>
        document.querySelector(".active-window .transcript")?.textContent.includes("hi alice, welcome"),
      ),
    10_000,
    "bob's answer in the #overworld window",
  );
  assert.equal(await page(() => window.port_posts), 0, "messages posted to a MessagePort");
});

test("a join that the server refuses shows why", async () => {
  const driver = stack.quorvel.driver;
  await page(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "j", ctrlKey: true })));
  const name = await waitFor(
    async () => (await driver.findElements(By.css("#dialog-channel")))[0],
    10_000,
    "the Join dialog",
  );
  await typeInto(name, "#vault");
  await name.sendKeys(Key.ENTER);
  const alert = await waitFor(
    () => page(() => document.querySelector("dialog[open] .dialog-error")?.textContent),
    20_000,
    "the join failure",
  );
  assert.match(alert, /^Could not join #vault: /);
});

test("creating Ganking now westfall under World of Warcraft sets its topic", async () => {
  const driver = stack.quorvel.driver;
  await driver.findElement(By.css("dialog[open]")).sendKeys(Key.ESCAPE);
  await waitFor(() => page(() => document.querySelector("dialog[open]") === null), 5_000, "closed");

  await page(() => document.querySelector('button[aria-label="Create Channel in World of Warcraft"]').click());
  const name = await waitFor(
    async () => (await driver.findElements(By.css("#dialog-channel")))[0],
    10_000,
    "the Create dialog",
  );
  assert.equal(await driver.findElement(By.css("#create-game")).getAttribute("value"), "wow");
  await name.sendKeys("Ganking now westfall");
  await driver.findElement(By.css("#create-topic")).sendKeys("Meet at the lighthouse");
  await driver.findElement(By.css("dialog[open] .default-button")).click();

  const channel = "#wow-Ganking-now-westfall";
  // The tab shows the friendly name; the window's label holds the server's.
  await waitFor(
    () => page((label) => document.querySelector(`.active-window[aria-label="${label}"]`) !== null, `${channel} window`),
    30_000,
    channel,
  );
  await waitFor(
    () =>
      page(
        () => document.querySelector(".active-window .topic-bar span[title]")?.textContent ===
          "Meet at the lighthouse",
      ),
    20_000,
    "the confirmed topic in the window",
  );
  await waitFor(() => page(() => document.querySelector("dialog[open]") === null), 10_000, "done");

  // The server holds the topic too: a second user asks for it.
  bob.send(`TOPIC ${channel}`);
  const topic = await bob.waitFor(
    (m) => m.command === "332" && m.params[1].toLowerCase() === channel.toLowerCase(),
    10_000,
  );
  assert.equal(topic.params[2], "Meet at the lighthouse");
});

test("the navigator and the channel browser show the loaded directory", async () => {
  const driver = stack.quorvel.driver;
  const shots = path.join(ROOT, "build/e2e");
  await fs.mkdir(shots, { recursive: true });
  await page(() => {
    const group = [...document.querySelectorAll(".navigator-group")].find((button) =>
      button.textContent.includes("World of Warcraft"),
    );
    if (group?.getAttribute("aria-expanded") === "false") group.click();
  });
  await waitFor(() => navigator_button("#wow-Ganking-now-westfall"), 10_000, "the new channel listed");
  // The open group's official channel and the lobby are listed by the server, so they can be joined.
  for (const official of ["#lobby", "#barrens"]) {
    assert.equal((await navigator_button(official))?.enabled, true, `${official} enabled`);
  }
  await fs.writeFile(path.join(shots, "navigator.png"), await driver.takeScreenshot(), "base64");
  assert.equal(
    await page(() => document.querySelector(".active-window .topic-bar span[title]")?.textContent),
    "Meet at the lighthouse",
    "the new channel keeps its topic",
  );

  await driver.findElement(By.css('button.tool-button[aria-label="Browse channels"]')).click();
  const rows = await waitFor(
    () =>
      page(() => {
        const rows = [...document.querySelectorAll("#public-channel-table tbody tr")].map((row) => ({
          name: row.cells[0]?.title ?? "",
          shown: row.cells[0]?.textContent ?? "",
          official: !!row.querySelector(".official-channel"),
          topic: row.cells[2]?.textContent ?? "",
        }));
        // A game channel is listed under its friendly name; Join is enabled once the list is whole.
        const join = document.querySelector("dialog[open] .directory-actions .default-button");
        return rows.some((row) => row.shown === "Ganking now westfall") && join && !join.disabled
          ? rows
          : undefined;
      }),
    15_000,
    "the browser's rows after its own refresh",
  );
  // The server's permanent channels are the official ones, each marked as such, and the topics
  // read as they were set, with no channel modes in front.
  assert.deepEqual(
    rows.filter((row) => row.official).map((row) => row.name).sort(),
    [...OFFICIAL_CHANNELS].sort(),
  );
  const topic_of = new Map(rows.map((row) => [row.name, row.topic]));
  assert.equal(topic_of.get("#lobby"), "Welcome to Quorvel: say hello");
  assert.equal(topic_of.get("#wow-Ganking-now-westfall"), "Meet at the lighthouse");
  await fs.writeFile(path.join(shots, "channel-browser.png"), await driver.takeScreenshot(), "base64");
});
