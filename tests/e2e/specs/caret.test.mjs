// The caret stops blinking after the desktop's blink timeout without input (one second here, from
// the toolkit's settings file), which moves the focus out of the view and back in; the input line
// must hold the focus afterwards, and typed text must still reach its channel.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { connectThroughDialog, startStack, tempDir, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

let stack;
let home;
let bob;

before(async () => {
  home = await tempDir("home");
  await fs.mkdir(path.join(home, "config", "gtk-3.0"), { recursive: true });
  await fs.writeFile(
    path.join(home, "config", "gtk-3.0", "settings.ini"),
    "[Settings]\ngtk-cursor-blink=true\ngtk-cursor-blink-timeout=1\n",
  );
  stack = await startStack({ ircd: { autojoin: "#lobby" }, quorvel: { home } });
  bob = await IrcClient.connect({ ircd: stack.ircd, nick: "bob" });
  await bob.join("#lobby");
  await connectThroughDialog(stack.quorvel, "alice");
});

after(async () => {
  bob?.close();
  await stack?.stop();
  if (home) await fs.rm(home, { recursive: true, force: true });
});

const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);
const run = promisify(execFile);

/** Gives the program's X window the keyboard focus, as a click on it does under a window manager. */
async function focus_window() {
  const options = { env: { ...process.env, DISPLAY: stack.xvfb.display }, timeout: 10_000 };
  const { stdout } = await run(
    "xdotool",
    ["search", "--onlyvisible", "--pid", String(stack.quorvel.child.pid)],
    options,
  );
  await run("xdotool", ["windowfocus", "--sync", stdout.trim().split("\n").at(-1)], options);
}

test("after the caret stops blinking, the input line keeps the focus and takes the keys", async () => {
  const { driver } = stack.quorvel;
  const input = await waitFor(
    async () => (await driver.findElements(By.css('section[aria-label="#lobby window"] .composer input')))[0],
    30_000,
    "the #lobby input line",
  );
  await page(() => {
    window.__focus_changes = [];
    window.addEventListener("blur", () => window.__focus_changes.push("blur"));
    window.addEventListener("focus", () => window.__focus_changes.push("focus"));
  });
  await focus_window();
  await input.click();
  // The stop takes the focus from the view and gives it back 50 ms later.
  await waitFor(() => page(() => window.__focus_changes.includes("blur")), 10_000, "the caret stop");
  await waitFor(
    () =>
      page(
        () =>
          document.hasFocus() &&
          document.activeElement?.matches('section[aria-label="#lobby window"] .composer input'),
      ),
    3_000,
    "the focus back in the input line",
  );
  const changes = await page(() => window.__focus_changes);
  assert.deepEqual(changes.slice(changes.indexOf("blur")), ["blur", "focus"]);

  await driver.actions().sendKeys("still typing", Key.ENTER).perform();
  const line = await bob.waitFor((m) => m.command === "PRIVMSG" && m.nick === "alice", 10_000);
  assert.deepEqual(line.params, ["#lobby", "still typing"]);
});
