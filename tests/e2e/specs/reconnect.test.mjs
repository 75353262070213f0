// Reconnections against a scripted TLS server: how often they come and what they leave in the
// preferences file.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import tls from "node:tls";
import { after, before, describe, test } from "node:test";
import { APP_ID, freePort, launchQuorvel, startIrcd, startXvfb, tempDir, waitFor } from "../lib/harness.mjs";

/** Ends each connection this long after the welcome: every connection reaches "ready". */
const dropsAfter = (ms) => (socket) => setTimeout(() => socket.destroy(), ms);

/** Stops reading after the welcome and sends PINGs until their answers fill the socket. */
const neverReads = (socket) => {
  socket.pause();
  const ping = `PING :${"p".repeat(400)}\r\n`.repeat(1000);
  for (let i = 0; i < 40; i += 1) socket.write(ping);
};

/** Joins the client to `count` channels after the welcome, as a bouncer does. */
const joinsTo = (count) => (socket, nick) => {
  for (let i = 1; i <= count; i += 1) socket.write(`:${nick}!u@h JOIN #c${i}\r\n`);
};

/** A server on loopback that welcomes each client, then does `after(socket, nick)`. Counts the connections. */
async function startScriptedServer(ircd, after) {
  const port = await freePort();
  const server = tls.createServer({
    key: fs.readFileSync(path.join(ircd.dir, "server.key")),
    cert: fs.readFileSync(path.join(ircd.dir, "server.pem")),
  });
  const state = { port, connections: 0, server };
  server.on("secureConnection", (socket) => {
    state.connections += 1;
    let received = "";
    socket.on("error", () => {});
    socket.on("data", (chunk) => {
      received += chunk;
      const nick = /^NICK (\S+)\r?$/m.exec(received);
      if (nick && !socket.welcomed) {
        socket.welcomed = true;
        socket.write(`:irc.test 001 ${nick[1]} :Welcome\r\n`);
        after(socket, nick[1]);
      }
    });
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return state;
}

/** Watches the preferences file of `home`'s default profile; `replaced` lists each replacement. */
function watchPreferences(home) {
  const profile = path.join(home, "data", APP_ID, "profiles/default");
  const watch = { file: path.join(profile, "preferences.json"), replaced: 0 };
  watch.watcher = fs.watch(profile, (event, name) => {
    if (name === "preferences.json") watch.replaced += 1;
  });
  return watch;
}

describe("reconnections", () => {
  let xvfb;
  let ircd;
  const running = [];

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
  });
  after(async () => {
    for (const part of running.reverse()) await part();
    await ircd?.stop();
    await xvfb?.stop();
  });

  /** The program against a scripted server; resolves once the page has created its preferences file. */
  async function against(behaviour) {
    const server = await startScriptedServer(ircd, behaviour);
    running.push(async () => server.server.close());
    const home = await tempDir("home");
    const quorvel = await launchQuorvel({ display: xvfb.display, ircd, home, env: { QUORVEL_PORT: String(server.port) } });
    running.push(() => quorvel.stop().catch(() => {}));
    const file = path.join(home, "data", APP_ID, "profiles/default/preferences.json");
    // The page's first save after start-up creates the file.
    await waitFor(() => fs.existsSync(file), 15_000, "the preferences file");
    return { server, home, quorvel };
  }

  test("a connection dropped again and again leaves the unchanged preferences file alone", async () => {
    const { server, home, quorvel } = await against(dropsAfter(300));
    const watch = watchPreferences(home);
    try {
      assert.deepEqual(await quorvel.invoke("connect", { nickname: "tester" }), { ok: true, value: null });
      await waitFor(() => server.connections >= 6, 60_000, "six connections");
      // The last drop's state has reached the page and any save it asked for has been made.
      await new Promise((resolve) => setTimeout(resolve, 1500));
    } finally {
      watch.watcher.close();
    }
    assert.equal(JSON.parse(fs.readFileSync(watch.file, "utf8")).last_nickname, "tester");
    // Only the first confirmation of the nickname changed the file.
    assert.equal(watch.replaced, 1, `replaced ${watch.replaced} times over ${server.connections} connections`);
  });

  test("a server that never reads is retried after growing waits, then left", async () => {
    const { server, home, quorvel } = await against(neverReads);
    const watch = watchPreferences(home);
    const started = Date.now();
    try {
      assert.deepEqual(await quorvel.invoke("connect", { nickname: "tester" }), { ok: true, value: null });
      await waitFor(
        () => quorvel.evaluate(() => document.body.innerText.includes("Send timed out")),
        30_000,
        "the first send timeout",
      );
      // Two retries after 1 and 2 s, each stalled within seconds, then no more: a retry every
      // few seconds would have made many more connections by the end of this wait.
      await new Promise((resolve) => setTimeout(resolve, 30_000));
    } finally {
      watch.watcher.close();
    }
    const seconds = Math.round((Date.now() - started) / 1000);
    assert.equal(server.connections, 3, `${server.connections} connections in ${seconds} s`);
    assert.equal(watch.replaced, 1, `replaced ${watch.replaced} times in ${seconds} s`);
  });

  test("a network that puts the user in too many channels again is left after one retry, with one line", async () => {
    const { server, quorvel } = await against(joinsTo(40));
    const told =
      "The network put you in more conversations than the 32 Quorvel holds (Status included) on two " +
      "connections in a row, so Quorvel stays offline; leave some channels on the server or bouncer, " +
      "then connect again.";
    const page = () => quorvel.evaluate(() => document.body.innerText);
    assert.deepEqual(await quorvel.invoke("connect", { nickname: "tester" }), { ok: true, value: null });
    await waitFor(async () => (await page()).includes(told), 30_000, "the line that says why");
    // A third connection would come within seconds.
    await new Promise((resolve) => setTimeout(resolve, 8_000));
    assert.equal(server.connections, 2);
    // One line in the Status transcript (the error banner shows it too, as it does every failure);
    // the first connection's end stays before it.
    const lines = await quorvel.evaluate(() =>
      [...document.querySelectorAll(".transcript-chunk .line.error")].map((line) => line.textContent),
    );
    assert.equal(lines.filter((line) => line.includes(told)).length, 1, lines.join("\n"));
    assert.equal(lines.filter((line) => line.includes("Conversation limit reached (32)")).length, 1, lines.join("\n"));
    // The channels' views stay.
    assert.ok((await page()).includes("#c31"), "#c31 still listed");
  });
});
