// The desktop chrome against the real program: File, Disconnect and Reconnect; ignoring a user from
// the member list with the status bar's safety notice; Open Email App with a registered mail program.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { By } from "selenium-webdriver";
import { connectThroughDialog, startStack, tempDir, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";


let stack;
let home;
let bob;
let launched;

/** A `mailto:` handler that records the link it was given. */
async function register_mail_program(dir) {
  launched = path.join(dir, "mail-link.txt");
  const script = path.join(dir, "mail.sh");
  await fs.writeFile(script, `#!/bin/sh\nprintf '%s' "$1" > '${launched}'\n`, { mode: 0o755 });
  await fs.mkdir(path.join(dir, "data/applications"), { recursive: true });
  await fs.writeFile(
    path.join(dir, "data/applications/quorvel-test-mail.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test mail\nExec=${script} %u\nMimeType=x-scheme-handler/mailto;\n`,
  );
  await fs.mkdir(path.join(dir, "config"), { recursive: true });
  await fs.writeFile(
    path.join(dir, "config/mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/mailto=quorvel-test-mail.desktop\n",
  );
}

before(async () => {
  home = await tempDir("chrome");
  await register_mail_program(home);
  stack = await startStack({ ircd: { autojoin: "#lobby" }, quorvel: { home } });
});

after(async () => {
  bob?.close();
  await stack?.stop();
  await fs.rm(home, { recursive: true, force: true });
});

const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);
const state = () => page(() => document.querySelector('[data-testid="connection-state"]')?.textContent);

async function until_state(expected) {
  await waitFor(async () => (await state()) === expected, 30_000, `status ${expected}`);
}

/** Opens a menu by its root button and chooses one of its items. */
async function choose(menu, item) {
  await page((menu_name) => {
    const root = [...document.querySelectorAll(".menu-root > button")].find(
      (button) => button.textContent === menu_name,
    );
    root.click();
  }, menu);
  await waitFor(
    () =>
      page((label) => {
        const entry = [...document.querySelectorAll(".menu-popup button")].find(
          (button) => button.querySelector(".menu-label")?.textContent === label,
        );
        if (!entry || entry.disabled) return false;
        entry.click();
        return true;
      }, item),
    10_000,
    `${menu}, ${item}`,
  );
}

test("File, Disconnect and Reconnect", async () => {
  await connectThroughDialog(stack.quorvel, "carol");
  await until_state("ready");

  await choose("File", "Disconnect");
  await until_state("offline");
  await choose("File", "Reconnect");
  await until_state("ready");
});

test("ignoring a user from the member list hides their messages and shows the safety notice", async () => {
  bob = await IrcClient.connect({ ircd: stack.ircd, nick: "bob" });
  await bob.waitFor((m) => m.command === "JOIN" && m.nick === "bob", 10_000);
  const lobby = await waitFor(
    () =>
      page(() => {
        const member = [...document.querySelectorAll(".active-window .member-name")].find(
          (name) => name.textContent === "bob",
        );
        if (!member) return undefined;
        member.closest("button").dispatchEvent(
          new MouseEvent("contextmenu", { bubbles: true, clientX: 400, clientY: 300 }),
        );
        return true;
      }),
    20_000,
    "bob in the #lobby member list",
  );
  assert.equal(lobby, true);
  await waitFor(
    () =>
      page(() => {
        const item = [...document.querySelectorAll(".context-menu button")].find(
          (button) => button.textContent.includes("Ignore user"),
        );
        item?.click();
        return item !== undefined;
      }),
    10_000,
    "Ignore user",
  );
  await waitFor(() => page(() => document.querySelector(".safety-notice") !== null), 10_000, "notice");

  bob.send("PRIVMSG #lobby :you should not read this");
  await waitFor(
    () => page(() => document.querySelector(".safety-notice")?.textContent === "Safety · 1 hidden"),
    10_000,
    "one hidden message",
  );
  const transcript = await page(() => document.querySelector(".active-window .transcript")?.textContent);
  assert.ok(!transcript.includes("you should not read this"));
});

test("Open Email App hands the feedback link to the registered mail program", async () => {
  await choose("Help", "Feedback & Suggestions");
  const driver = stack.quorvel.driver;
  const message = await waitFor(
    async () => (await driver.findElements(By.css("#feedback-message")))[0],
    10_000,
    "the Feedback dialog",
  );
  await message.sendKeys("Please add chess");
  await page(() =>
    [...document.querySelectorAll("dialog[open] button")]
      .find((button) => button.textContent === "Open Email App")
      .click(),
  );
  const link = await waitFor(
    // The shell creates the file before the program writes the link into it.
    () => fs.readFile(launched, "utf8").then((text) => text || undefined, () => undefined),
    20_000,
    "the mail program's link",
  );
  assert.match(link, /^mailto:feedback@quorvel\.net\?subject=.+&body=Please%20add%20chess$/);
  // The mail program may have its link before the page has the command's answer.
  const notice = await waitFor(
    () => page(() => document.querySelector(".feedback-notice")?.textContent || undefined),
    10_000,
    "the feedback notice",
  );
  assert.match(notice, /^Your mail application was asked to open\./);
});
