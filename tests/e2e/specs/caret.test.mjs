// The caret's blink stops after the desktop's blink timeout without input (one second here, from
// the program's own GTK settings file), by a focus that leaves the view and returns: the view
// keeps the keyboard focus, real X keys still type into the input line, and the page does not
// take that return for the user's, whose own return still reads the active conversation.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { By, Key } from "selenium-webdriver";
import { connectThroughDialog, startStack, tempDir, waitFor } from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

const run = promisify(execFile);

let stack;
let home;
let bob;
let lobby;

const page = (body, ...args) => stack.quorvel.evaluate(body, ...args);
const xdo = (args) =>
  run("xdotool", args, { env: { ...process.env, DISPLAY: stack.xvfb.display }, timeout: 20_000 });

/** The last X window that xdotool's `search` finds with `terms`. */
async function windowOf(...terms) {
  const { stdout } = await xdo(["search", "--onlyvisible", ...terms]);
  return stdout.trim().split("\n").at(-1);
}

/** The keys go to the focused X window: the program's, as the user brings it to the front. */
const focusProgram = async () =>
  xdo(["windowfocus", "--sync", await windowOf("--pid", String(stack.quorvel.child.pid))]);

before(async () => {
  home = await tempDir("caret");
  await fs.mkdir(path.join(home, "config", "gtk-3.0"), { recursive: true });
  await fs.writeFile(
    path.join(home, "config", "gtk-3.0", "settings.ini"),
    "[Settings]\ngtk-cursor-blink-timeout=1\n",
  );
  stack = await startStack({ ircd: { autojoin: "#lobby" }, quorvel: { home } });
  bob = await IrcClient.connect({ ircd: stack.ircd, nick: "bob" });
  await bob.join("#lobby");
  await connectThroughDialog(stack.quorvel, "alice");
  lobby = await waitFor(
    () =>
      page(() => {
        const active = document.querySelector(".active-window");
        return active?.getAttribute("aria-label") === "#lobby window" && !document.querySelector("dialog[open]")
          ? active.dataset.viewId
          : undefined;
      }),
    30_000,
    "#lobby active",
  );
  await focusProgram();
  // The page's window loses the focus at each rest of the caret.
  await page(() => {
    window.__blurs = 0;
    window.addEventListener("blur", () => (window.__blurs += 1));
  });
});

after(async () => {
  bob?.close();
  await stack?.stop();
  if (home) await fs.rm(home, { recursive: true, force: true });
});

const composer = `section[aria-label="#lobby window"] .composer input`;

/** Waits for a rest of the caret after `since` blurs, and for the focus's return. */
async function rested(since) {
  return waitFor(
    () =>
      page(
        (before, selector) =>
          window.__blurs > before &&
          document.hasFocus() &&
          document.activeElement === document.querySelector(selector),
        since,
        composer,
      ),
    10_000,
    "a rest of the caret, with the focus back on the input line",
  );
}

const blurs = () => page(() => window.__blurs);

test("after the caret's rest the view has the focus back and real keys type into the input line", async () => {
  await stack.quorvel.driver.findElement(By.css(composer)).click();
  await rested(await blurs());
  await xdo(["type", "--delay", "20", "still here"]);
  await xdo(["key", "Return"]);
  const heard = await waitFor(
    () => bob.messages.find((m) => m.command === "PRIVMSG" && m.nick === "alice" && m.params[1] === "still here"),
    10_000,
    "the typed line on the server",
  );
  assert.equal(heard.params[0], "#lobby");
});

const unread = () =>
  page((id) => document.getElementById(`tab-${id}`)?.querySelector(".unread-count")?.textContent ?? null, lobby);

test("the caret's rest keeps the active window's unread count; the user's return reads it", async () => {
  // Lines that arrive while a dialog is open stay unread in the active window.
  await stack.quorvel.driver.actions().keyDown(Key.CONTROL).sendKeys("j").keyUp(Key.CONTROL).perform();
  await waitFor(() => page(() => !!document.querySelector("dialog[open]")), 10_000, "the Join dialog");
  bob.send("PRIVMSG #lobby :while the dialog was open");
  await waitFor(async () => (await unread()) === "1", 10_000, "one unread line on the #lobby tab");
  await stack.quorvel.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(() => page(() => !document.querySelector("dialog[open]")), 10_000, "the dialog closed");

  await rested(await blurs());
  assert.equal(await unread(), "1", "the shell's focus return is not the user's");

  // The user goes to another window and comes back.
  const other = spawn("xmessage", ["-geometry", "+600+400", "elsewhere"], {
    env: { ...process.env, DISPLAY: stack.xvfb.display },
    stdio: "ignore",
  });
  try {
    const elsewhere = await waitFor(
      () => windowOf("--class", "xmessage").catch(() => undefined),
      10_000,
      "the other window",
    );
    await xdo(["windowfocus", "--sync", elsewhere]);
    await waitFor(() => page(() => !document.hasFocus()), 10_000, "the focus elsewhere");
    await focusProgram();
    await waitFor(async () => (await unread()) === null, 10_000, "the user's return reads the #lobby window");
  } finally {
    other.kill("SIGTERM");
    await once(other, "exit").catch(() => {});
  }
});
