// Reconnections against a scripted TLS server: what they leave in the preferences file.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import tls from "node:tls";
import { after, before, describe, test } from "node:test";
import { APP_ID, freePort, launchQuorvel, startIrcd, startXvfb, tempDir, waitFor } from "../lib/harness.mjs";

/**
 * A server on loopback that welcomes each client and ends the connection `lasting` ms later,
 * so that every connection reaches "ready" and is then dropped. Counts the connections.
 */
async function startDroppingServer(ircd, lasting) {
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
        setTimeout(() => socket.destroy(), lasting);
      }
    });
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return state;
}

describe("reconnections", () => {
  let xvfb;
  let ircd;
  let server;
  let quorvel;
  let home;

  before(async () => {
    xvfb = await startXvfb();
    ircd = await startIrcd();
    server = await startDroppingServer(ircd, 300);
    home = await tempDir("home");
    quorvel = await launchQuorvel({ display: xvfb.display, ircd, home, env: { QUORVEL_PORT: String(server.port) } });
  });
  after(async () => {
    await quorvel?.stop().catch(() => {});
    server?.server.close();
    await ircd?.stop();
    await xvfb?.stop();
  });

  test("a connection dropped again and again leaves the unchanged preferences file alone", async () => {
    const profile = path.join(home, "data", APP_ID, "profiles/default");
    const file = path.join(profile, "preferences.json");
    // The page's first save after start-up creates the file.
    await waitFor(() => fs.existsSync(file), 15_000, "the preferences file");
    const replaced = [];
    const watcher = fs.watch(profile, (event, name) => {
      if (name === "preferences.json") replaced.push(Date.now());
    });
    try {
      assert.deepEqual(await quorvel.invoke("connect", { nickname: "tester" }), { ok: true, value: null });
      await waitFor(() => server.connections >= 6, 60_000, "six connections");
      // The last drop's state has reached the page and any save it asked for has been made.
      await new Promise((resolve) => setTimeout(resolve, 1500));
    } finally {
      watcher.close();
    }
    const { last_nickname } = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(last_nickname, "tester");
    // Only the first confirmation of the nickname changed the file.
    assert.equal(replaced.length, 1, `replaced ${replaced.length} times over ${server.connections} connections`);
  });
});
