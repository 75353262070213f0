// The shell against the real program: assets and policy, the grant, every
// native command, the snapshot channel, feedback mail and the close request.
import assert from "node:assert/strict";
import fs from "node:fs/promises";
import http from "node:http";
import { once } from "node:events";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import {
  APP_ID,
  launchQuorvel,
  recordSnapshots,
  startIrcd,
  startXvfb,
  tempDir,
  waitFor,
} from "../lib/harness.mjs";
import { IrcClient } from "../lib/irc_client.mjs";

const NOT_ALLOWED = /^Command \S+ is not allowed/;

/** A home whose mailto: handler records each link it is given, one a line. */
async function homeWithMailHandler() {
  const home = await tempDir("home");
  const record = path.join(home, "mail-links.txt");
  const handler = path.join(home, "record-mail.sh");
  await fs.writeFile(handler, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  await fs.mkdir(path.join(home, "data/applications"), { recursive: true });
  await fs.mkdir(path.join(home, "config"), { recursive: true });
  await fs.writeFile(
    path.join(home, "data/applications/quorvel-test-mail.desktop"),
    `[Desktop Entry]\nType=Application\nName=Test mail\nExec=${handler} %u\n` +
      `MimeType=x-scheme-handler/mailto;\nNoDisplay=true\n`,
  );
  await fs.writeFile(
    path.join(home, "config/mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/mailto=quorvel-test-mail.desktop\n",
  );
  return { home, record };
}

describe("shell", () => {
  let xvfb;
  let ircd;
  let mail;
  let quorvel;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    mail = await homeWithMailHandler();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home: mail.home });
  });

  after(async () => {
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
    if (mail) await fs.rm(mail.home, { recursive: true, force: true });
  });

  test("the page loads from the asset table with its script and style sheet", async () => {
    assert.equal(await quorvel.driver.getCurrentUrl(), "quorvel://localhost/index.html");
    assert.equal(await quorvel.driver.getTitle(), "Quorvel — Kep Kep. Talk Talk.");
    const page = await quorvel.evaluate(() => ({
      script: document.querySelector("script[type=module]")?.getAttribute("src"),
      style: document.querySelector("link[rel=stylesheet]")?.getAttribute("href"),
      rendered: document.getElementById("root").childElementCount > 0,
    }));
    assert.match(page.script, /^\/assets\/.+\.js$/);
    assert.match(page.style, /^\/assets\/.+\.css$/);
    assert.ok(page.rendered, "the page's script rendered into #root");
    const unreferenced = await quorvel.driver.executeAsyncScript(`
      const done = arguments[0];
      const image = new Image();
      image.onload = () => done(image.naturalWidth);
      image.onerror = () => done(-1);
      image.src = "/quorvel.svg";`);
    assert.ok(unreferenced > 0, "an unreferenced asset is served by path");
  });

  test("the policy blocks inline script and allows inline style and data: images", async () => {
    const result = await quorvel.driver.executeAsyncScript(`
      const done = arguments[0];
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.head.append(script);
      const probe = document.createElement("div");
      probe.setAttribute("style", "color: rgb(1, 2, 3)");
      document.body.append(probe);
      const color = getComputedStyle(probe).color;
      probe.remove();
      const image = new Image();
      image.onload = () => done({ inline: window.__inlineRan === true, color, data: true });
      image.onerror = () => done({ inline: window.__inlineRan === true, color, data: false });
      image.src = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";`);
    assert.equal(result.inline, false, "an inline script must not run");
    assert.equal(result.color, "rgb(1, 2, 3)");
    assert.equal(result.data, true);
  });

  test("the version query and every native command reach their handlers", async () => {
    assert.deepEqual(await quorvel.invoke("app:version"), { ok: true, value: "1.2.0" });

    const preferences = await quorvel.invoke("get_preferences");
    assert.equal(preferences.ok, true);
    assert.equal(typeof preferences.value, "object");
    assert.ok("last_nickname" in preferences.value);

    const expectations = [
      ["acknowledge", { revision: 0 }, { ok: true, value: null }],
      ["connect", { nickname: "" }, { ok: false }],
      ["disconnect", {}, undefined],
      ["execute", { input: "x", target: "t".repeat(101) }, { ok: false, error: "Invalid conversation target" }],
      ["close_view", { viewId: "view-999999" }, undefined],
      ["clear_view", { viewId: "view-999999" }, undefined],
      ["save_preferences", { preferences: 5 }, { ok: false }],
      [
        "window_action",
        { request: { action: "resize", width: 639, height: 480 } },
        { ok: false, error: "Unsupported window dimensions" },
      ],
      [
        "open_feedback_mail",
        { category: "report a bug", message: "hello" },
        {
          ok: false,
          error: "Choose a feedback category and enter a message within 2,000 UTF-8 bytes.",
        },
      ],
    ];
    for (const [command, args, expected] of expectations) {
      const answer = await quorvel.invoke(command, args);
      if (!answer.ok) {
        assert.doesNotMatch(answer.error, NOT_ALLOWED, command);
        assert.doesNotMatch(answer.error, /not found$/, command);
        assert.doesNotMatch(answer.error, /state not managed/, command);
      }
      if (expected) {
        assert.equal(answer.ok, expected.ok, `${command}: ${JSON.stringify(answer)}`);
        if ("error" in expected) assert.equal(answer.error, expected.error, command);
        if ("value" in expected) assert.deepEqual(answer.value, expected.value, command);
      }
    }
    const subscribed = await recordSnapshots(quorvel);
    assert.ok((await waitFor(subscribed.snapshots, 10_000, "first snapshot")).length >= 1);
  });

  test("bad arguments are refused with a text naming the command and the key", async () => {
    for (const [command, args, key] of [
      ["acknowledge", { revision: -1 }, "revision"],
      ["acknowledge", { revision: 1.5 }, "revision"],
      ["connect", {}, "nickname"],
      ["execute", { input: 5, target: "#a" }, "input"],
      ["save_preferences", { preferences: { theme: "classic" } }, "preferences"],
      ["window_action", { request: { action: "Close" } }, "request"],
      ["window_action", { request: ["minimize", 1] }, "request"],
      ["subscribe", { channel: 5 }, "channel"],
      // A reference written by hand names no channel that the page created.
      ["subscribe", { channel: { __QUORVEL_CHANNEL__: 4242 } }, "channel"],
    ]) {
      const answer = await quorvel.invoke(command, args);
      assert.equal(answer.ok, false, `${command} ${JSON.stringify(args)}`);
      assert.ok(
        answer.error.includes(`\`${key}\``) && answer.error.includes(`\`${command}\``),
        `${command}: ${answer.error}`,
      );
    }
  });

  test("commands outside the grant are refused with a text naming them", async () => {
    for (const command of [
      "window:close",
      "event:listen",
      "menu:new",
      "path:resolve",
      "webview:print",
      "resources:close",
      "plugin:tray|new",
      "Connect",
      "quit",
    ]) {
      const answer = await quorvel.invoke(command, {});
      assert.equal(answer.ok, false, command);
      assert.ok(answer.error.includes(command), `${command}: ${answer.error}`);
    }
  });

  test("the snapshot channel delivers in revision order, paced by acknowledge", async () => {
    const recorder = await recordSnapshots(quorvel);
    const first = (await waitFor(recorder.snapshots, 10_000, "first snapshot"))[0];
    // Each /help adds Status lines, and so a published snapshot.
    for (let i = 0; i < 3; i += 1) {
      assert.deepEqual(await quorvel.invoke("execute", { input: "/help", target: "status" }), {
        ok: true,
        value: null,
      });
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal((await recorder.snapshots()).length, 1, "nothing more before the acknowledgement");
    await quorvel.invoke("acknowledge", { revision: first.revision });
    const both = await waitFor(
      async () => ((await recorder.snapshots()).length >= 2 ? recorder.snapshots() : undefined),
      10_000,
      "the snapshot after the acknowledgement",
    );
    assert.ok(both[1].revision > first.revision);
    await new Promise((resolve) => setTimeout(resolve, 300));
    const later = await recorder.snapshots();
    assert.equal(later.length, 2, "again one in flight");
    const revisions = later.map((snapshot) => snapshot.revision);
    assert.deepEqual(revisions, [...revisions].sort((a, b) => a - b));
  });

  test("a channel message that is not JSON reaches onunreadable in its place", async () => {
    const received = await quorvel.evaluate(() => {
      const seen = [];
      const channel = new window.__QUORVEL__.Channel();
      channel.onunreadable = (text) => seen.push(`unreadable ${text}`);
      const texts = ['{"revision":1}', '{"revision":2,', '{"revision":3}'];
      // Each a whole text (base 0), as a channel's first message is.
      for (const [index, text] of texts.entries()) {
        window.__QUORVEL_IPC__.message(channel.id, index + 1, 0, "", text);
      }
      channel.onmessage = (message) => seen.push(`message ${message.revision}`);
      return seen;
    });
    assert.deepEqual(received, ["message 1", 'unreadable {"revision":2,', "message 3"]);
  });

  test("the mail command opens the registered mailto: handler", async () => {
    const answer = await quorvel.invoke("open_feedback_mail", {
      category: "Report a Bug",
      message: "It broke\nhere",
    });
    assert.deepEqual(answer, { ok: true, value: null });
    const links = await waitFor(
      () => fs.readFile(mail.record, "utf8").catch(() => undefined),
      10_000,
      "the handler's record",
    );
    assert.equal(
      links.trim(),
      "mailto:feedback@quorvel.net?subject=Quorvel%20%E2%80%93%20Report%20a%20Bug" +
        "&body=It%20broke%0D%0Ahere",
    );
  });

  test("closing the window ends the process with status 0, without a QUIT line", async () => {
    const peer = await IrcClient.connect({ ircd, nick: "watcher" });
    await peer.join("#lobby");
    assert.deepEqual(await quorvel.invoke("connect", { nickname: "closer" }), { ok: true, value: null });
    await waitFor(
      async () => (await quorvel.invoke("execute", { input: "/join #lobby", target: "status" })).ok,
      10_000,
      "connected",
    );
    await peer.waitFor((m) => m.command === "JOIN" && m.nick === "closer", 15_000);

    // Two close requests in quick succession: one exit. The window may be gone before WebDriver
    // hands back an answer; the exit status tells.
    await quorvel.invoke("window_action", { request: { action: "close" } }).catch(() => {});
    await quorvel.invoke("window_action", { request: ["close"] }).catch(() => {});
    assert.deepEqual(await quorvel.waitForExit(20_000), { code: 0, signal: null });
    const quit = await peer.waitFor((m) => m.command === "QUIT" && m.nick === "closer", 15_000);
    assert.doesNotMatch(quit.params[0] ?? "", /^Quit: /, "no QUIT line from the client");
    peer.close();
  });
});

describe("shell without a mail program, and other origins", () => {
  let xvfb;
  let ircd;
  let quorvel;
  let server;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd });
    server = http.createServer((_, response) => {
      response.writeHead(200, { "content-type": "text/html" });
      response.end("<!doctype html><title>elsewhere</title><p>another origin</p>");
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
  });

  after(async () => {
    server?.close();
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
  });

  test("the mail command answers when no mailto: handler is registered", async () => {
    assert.deepEqual(
      await quorvel.invoke("open_feedback_mail", { category: "General Feedback", message: "hi" }),
      {
        ok: false,
        error: "No working email application was opened. Copy the email details instead.",
      },
    );
  });

  test("a page of another origin is refused every command", async () => {
    await quorvel.driver.get(`http://127.0.0.1:${server.address().port}/`);
    assert.equal(await quorvel.driver.getTitle(), "elsewhere");
    for (const command of ["get_preferences", "open_feedback_mail", "connect", "app:version"]) {
      const answer = await quorvel.invoke(command, {});
      assert.equal(answer.ok, false, command);
      assert.match(answer.error, NOT_ALLOWED);
      assert.ok(answer.error.includes(command), answer.error);
    }
  });

  test("a close from the automation driver shuts down with status 0", async () => {
    await quorvel.driver.close().catch(() => {});
    assert.deepEqual(await quorvel.waitForExit(20_000), { code: 0, signal: null });
  });
});

describe("shutdown with a nickname waiting to be saved", () => {
  let xvfb;
  let ircd;
  let quorvel;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    quorvel = await launchQuorvel({ display: xvfb.display, ircd });
  });

  after(async () => {
    await quorvel?.stop();
    await ircd?.stop();
    await xvfb?.stop();
  });

  test("the nickname confirmed last is in the file after the close", async () => {
    assert.deepEqual(await quorvel.invoke("connect", { nickname: "renamer" }), { ok: true, value: null });
    const shown = (selector, text) =>
      quorvel.evaluate((s, t) => document.querySelector(s)?.textContent === t, selector, text);
    await waitFor(() => shown("[data-testid=connection-state]", "ready"), 15_000, "ready");
    // Renames close together: the last one may still wait for its turn to be written.
    for (const nickname of ["renamer2", "renamer3"]) {
      assert.deepEqual(await quorvel.invoke("execute", { input: `/nick ${nickname}`, target: "status" }), {
        ok: true,
        value: null,
      });
    }
    await waitFor(() => shown(".nick-segment bdi", "renamer3"), 15_000, "the last nickname confirmed");
    await quorvel.invoke("window_action", { request: { action: "close" } }).catch(() => {});
    assert.deepEqual(await quorvel.waitForExit(20_000), { code: 0, signal: null });
    const file = path.join(quorvel.home, "data", APP_ID, "profiles/default/preferences.json");
    assert.equal(JSON.parse(await fs.readFile(file, "utf8")).last_nickname, "renamer3");
  });
});

describe("the end signals with a nickname waiting to be saved", () => {
  let xvfb;
  let ircd;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
  });

  after(async () => {
    await ircd?.stop();
    await xvfb?.stop();
  });

  for (const [signal, prefix] of [
    ["SIGTERM", "term"],
    ["SIGINT", "int"],
    ["SIGHUP", "hup"],
  ]) {
    test(`${signal} shuts down like a close: the last nickname saved, status 0, no temporary file`, async () => {
      const quorvel = await launchQuorvel({ display: xvfb.display, ircd });
      try {
        assert.deepEqual(await quorvel.invoke("connect", { nickname: `${prefix}zero` }), {
          ok: true,
          value: null,
        });
        const shown = (selector, text) =>
          quorvel.evaluate((s, t) => document.querySelector(s)?.textContent === t, selector, text);
        await waitFor(() => shown("[data-testid=connection-state]", "ready"), 15_000, "ready");
        for (const nickname of [`${prefix}one`, `${prefix}two`]) {
          assert.deepEqual(await quorvel.invoke("execute", { input: `/nick ${nickname}`, target: "status" }), {
            ok: true,
            value: null,
          });
        }
        await waitFor(() => shown(".nick-segment bdi", `${prefix}two`), 15_000, "the last nickname confirmed");
        quorvel.child.kill(signal);
        assert.deepEqual(await quorvel.waitForExit(20_000), { code: 0, signal: null });
        const folder = path.join(quorvel.home, "data", APP_ID, "profiles/default");
        const file = await fs.readFile(path.join(folder, "preferences.json"), "utf8");
        assert.equal(JSON.parse(file).last_nickname, `${prefix}two`);
        assert.deepEqual(
          (await fs.readdir(folder)).filter((name) => name.startsWith("preferences.pending")),
          [],
        );
      } finally {
        await quorvel.stop();
      }
    });
  }
});
