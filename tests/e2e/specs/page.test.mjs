// The page's start-up, Connect with its nickname retry, and Preferences that outlive a restart,
// against the real program and server. Screenshots of both dialogs go to build/e2e/.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { By } from "selenium-webdriver";
import {
  APP_ID,
  launchQuorvel,
  ROOT,
  startIrcd,
  startXvfb,
  tempDir,
  typeInto,
  waitFor,
} from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

const SCREENSHOTS = path.join(ROOT, "build/e2e");

/** The XPath of the open dialog whose caption reads `title`. */
const dialog_path = (title) => `//dialog[@open][.//*[@class='dialog-caption']/strong[.='${title}']]`;

async function dialog_of(quorvel, title) {
  const found = await quorvel.driver.findElements(By.xpath(dialog_path(title)));
  return found[0];
}

/** Whether the dialog is open, asked in the page: no element handle to go stale as it closes. */
const dialog_open = (quorvel, title) =>
  quorvel.evaluate(
    (path) =>
      document.evaluate(path, document, null, XPathResult.BOOLEAN_TYPE, null).booleanValue,
    dialog_path(title),
  );

async function screenshot(quorvel, name) {
  await fs.mkdir(SCREENSHOTS, { recursive: true });
  await fs.writeFile(path.join(SCREENSHOTS, name), await quorvel.driver.takeScreenshot(), "base64");
}

const connection_state = (quorvel) =>
  quorvel.evaluate(() => document.querySelector("[data-testid=connection-state]")?.textContent);

async function type_nickname(quorvel, nickname) {
  await typeInto(await quorvel.driver.findElement(By.id("nickname")), nickname);
}

async function submit_connect(quorvel, caption) {
  const dialog = await dialog_of(quorvel, "Connect to Quorvel");
  const button = await dialog.findElement(By.css("button.default-button"));
  await waitFor(
    async () => (await button.getText()) === caption && (await button.isEnabled()),
    20_000,
    `the ${caption} button`,
  );
  await button.click();
}

describe("page", () => {
  let xvfb;
  let ircd;
  let home;
  let quorvel;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    home = await tempDir("home");
    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home });
  });

  after(async () => {
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
    if (home) await fs.rm(home, { recursive: true, force: true });
  });

  test("Connect is open at start and shows the server endpoint", async () => {
    const dialog = await waitFor(() => dialog_of(quorvel, "Connect to Quorvel"), 15_000, "Connect");
    const details = await dialog.findElement(By.css(".connection-details"));
    await waitFor(
      async () => (await details.getText()).includes(`localhost:${ircd.port} (TLS)`),
      15_000,
      "the endpoint",
    );
    assert.equal(await quorvel.driver.switchTo().activeElement().getAttribute("id"), "nickname");
    await screenshot(quorvel, "connect-dialog.png");
  });

  test("connecting brings the session to ready and closes the dialog", async () => {
    await type_nickname(quorvel, "alice");
    await submit_connect(quorvel, "Connect");
    await waitFor(async () => (await connection_state(quorvel)) === "ready", 30_000, "ready");
    await waitFor(async () => !(await dialog_open(quorvel, "Connect to Quorvel")), 5_000, "closed");
  });

  test("a nickname in use offers Try nickname, which succeeds with another", async () => {
    const holder = await IrcClient.connect({ ircd, nick: "taken" });
    try {
      assert.deepEqual(await quorvel.invoke("disconnect"), { ok: true, value: null });
      await waitFor(async () => (await connection_state(quorvel)) === "offline", 15_000, "offline");
      await quorvel.driver.findElement(By.css("button.tool-button[aria-label='Connect…']")).click();
      await waitFor(() => dialog_of(quorvel, "Connect to Quorvel"), 5_000, "Connect again");
      await type_nickname(quorvel, "taken");
      await submit_connect(quorvel, "Connect");

      // The refusal puts the dialog into its retry mode with the focus on the field.
      const dialog = await dialog_of(quorvel, "Connect to Quorvel");
      const button = await dialog.findElement(By.css("button.default-button"));
      await waitFor(async () => (await button.getText()) === "Try nickname", 20_000, "the retry");
      assert.notEqual(await dialog.findElement(By.css(".dialog-error")).getText(), "");
      assert.equal(await quorvel.driver.switchTo().activeElement().getAttribute("id"), "nickname");
      await type_nickname(quorvel, "taken2");
      await submit_connect(quorvel, "Try nickname");
      await waitFor(async () => (await connection_state(quorvel)) === "ready", 30_000, "ready");
      const nick = await quorvel.evaluate(
        () => document.querySelector(".nick-segment")?.textContent ?? "",
      );
      assert.match(nick, /taken2/);
    } finally {
      holder.close();
    }
  });

  test("preferences applied in the dialog survive a restart", async () => {
    await quorvel.driver.findElement(By.css("button.tool-button[aria-label='Preferences']")).click();
    const dialog = await waitFor(() => dialog_of(quorvel, "Quorvel preferences"), 5_000, "Preferences");
    await dialog.findElement(By.css("#theme option[value='midnight']")).click();
    await dialog.findElement(By.css("#font-size option[value='18']")).click();
    const timestamps = await dialog.findElement(
      By.xpath(".//label[contains(., 'Show local receive times')]/input"),
    );
    await timestamps.click();
    assert.equal(
      await dialog.findElement(By.css("#font-size option:checked")).getText(),
      "18 pixels",
    );
    await screenshot(quorvel, "preferences-dialog.png");
    await dialog.findElement(By.xpath(".//button[.='Apply']")).click();
    await waitFor(async () => !(await dialog_open(quorvel, "Quorvel preferences")), 5_000, "applied");

    const file = path.join(home, "data", APP_ID, "profiles/default/preferences.json");
    const stored = await waitFor(
      async () => {
        const text = await fs.readFile(file, "utf8").catch(() => "");
        return text.includes('"theme": "midnight"') && JSON.parse(text);
      },
      10_000,
      "the saved file",
    );
    assert.equal(stored.font_size, 18);
    assert.equal(stored.timestamps, false);
    assert.equal(stored.last_nickname, "taken2");

    await quorvel.stop();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home });
    await waitFor(
      () => quorvel.evaluate(() => document.querySelector("main.desktop.theme-midnight") !== null),
      15_000,
      "the midnight look after the restart",
    );
    const loaded = await quorvel.invoke("get_preferences");
    assert.equal(loaded.value.font_size, 18);
    assert.equal(loaded.value.timestamps, false);
    assert.equal(
      await quorvel.driver.findElement(By.id("nickname")).getAttribute("value"),
      "taken2",
    );
  });
});
