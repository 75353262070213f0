// Big channels and netsplits through the whole program: a scripted TLS server fills channels
// that share their members, then sends a burst of QUIT, JOIN or NICK lines. Measured from the
// first line of the burst until the page shows its last one:
//   - caught up: seconds until the page's DOM shows the final state;
//   - CPU seconds of the native, web and network processes in that time, and native
//     microseconds per burst line;
//   - the page's answers meanwhile: get_preferences timed in the page, and WebDriver's script
//     round trips (median, 95th percentile, slowest);
//   - the web process's resident memory at its peak in that time.
//   node bench/burst_bench.mjs [PROGRAM] [BURST...]
// BURST is one of netsplit-10x2000, nick-31x4000, netsplit-31x4000 (default: all three, each
// with a program of its own). Prints figures and the targets beside them; it never fails on them,
// only on a burst that could not be measured.
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import tls from "node:tls";
import { promisify } from "node:util";
import { launchQuorvel, ROOT, startXvfb, tempDir, waitFor, withTimeout } from "../tests/e2e/lib/harness.mjs";
import { parseLine } from "../tests/e2e/lib/irc_client.mjs";
import { invoke, processesOf, readRoles, sleep, windowsOf } from "./crowd.mjs";

const run = promisify(execFile);
const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
const NICKNAME = "bencher";
const log = (text) => process.stderr.write(`burst bench: ${text}\n`);
const member = (i) => `user${String(i).padStart(4, "0")}`;
const channel = (i) => `#room${String(i).padStart(2, "0")}`;
const quit = (m) => `:${member(m)}!u@split.test QUIT :irc.left.test irc.right.test`;
const join = (m, c) => `:${member(m)}!u@split.test JOIN ${channel(c)}`;

/**
 * The bursts of the issue. `lines` gives the burst; `last` names the channel and the line that
 * the page shows last, `roster` the member count that channel's window then lists.
 */
const BURSTS = {
  "netsplit-10x2000": {
    channels: 10,
    members: 2000,
    *lines() {
      for (let m = 0; m < 2000; m += 1) yield quit(m);
      for (let m = 0; m < 2000; m += 1) for (let c = 0; c < 10; c += 1) yield join(m, c);
    },
    last: { channel: channel(9), sender: member(1999), text: "joined" },
    roster: 2001,
  },
  "nick-31x4000": {
    channels: 31,
    members: 4000,
    // The new names sort as the old ones did, so the last one renamed is the roster's last row.
    *lines() {
      for (let m = 1; m < 4000; m += 1) yield `:${member(m)}!u@nick.test NICK re${member(m)}`;
    },
    last: { channel: channel(30), member: `re${member(3999)}` },
    roster: 4001,
  },
  // Ten splits of 1,000 members each; the members of each come back to three channels.
  "netsplit-31x4000": {
    channels: 31,
    members: 4000,
    *lines() {
      for (let w = 0; w < 10; w += 1) {
        const first = (w * 1000) % 4000;
        for (let m = first; m < first + 1000; m += 1) yield quit(m);
        for (let m = first; m < first + 1000; m += 1) {
          for (let c = 0; c < 3; c += 1) yield join(m, (w * 3 + c) % 31);
        }
      }
    },
    // The tenth split is of members 1000 to 1999 (9000 modulo 4000), and its last JOIN is to
    // the third of its channels.
    last: { channel: channel((9 * 3 + 2) % 31), sender: member(((9 * 1000) % 4000) + 999), text: "joined" },
  },
};

async function makeCertificates(dir) {
  const file = (name) => path.join(dir, name);
  await run("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Quorvel Bench CA",
    "-keyout", file("ca.key"), "-out", file("ca.pem"),
    "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign",
  ]);
  await run("openssl", [
    "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost",
    "-keyout", file("server.key"), "-out", file("server.csr"),
  ]);
  await fs.writeFile(
    file("server.ext"),
    "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
  );
  await run("openssl", [
    "x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
    "-CAcreateserial", "-days", "2", "-extfile", file("server.ext"), "-out", file("server.pem"),
  ]);
  return { caFile: file("ca.pem"), key: await fs.readFile(file("server.key")), cert: await fs.readFile(file("server.pem")) };
}

/**
 * One connection: registration, PING and PONG, and an empty channel list (the program asks for
 * one and ends a connection whose list never comes). Everything else it sends is ignored. A
 * second connection means the first ended, which spoils the measurement: once the connection
 * closes, every wait fails at once.
 */
class ScriptedServer {
  #server;
  #socket;
  #waiters = [];
  #buffer = "";
  #closed = null;

  static async start({ key, cert, caFile }) {
    const server = new ScriptedServer();
    server.#server = tls.createServer({ key, cert }, (socket) => server.#accept(socket));
    await new Promise((resolve) => server.#server.listen(0, "127.0.0.1", resolve));
    server.port = server.#server.address().port;
    server.caFile = caFile;
    return server;
  }

  #accept(socket) {
    if (this.#socket) {
      socket.destroy();
      this.#close("the program connected a second time");
      return;
    }
    this.#socket = socket;
    socket.setEncoding("utf8");
    socket.on("error", () => undefined);
    socket.on("close", () => this.#close("the program's connection closed"));
    socket.on("data", (chunk) => {
      const data = this.#buffer + chunk;
      const cut = data.lastIndexOf("\n");
      this.#buffer = data.slice(cut + 1);
      if (cut < 0) return;
      for (const raw of data.slice(0, cut).split("\n")) {
        const line = raw.replace(/\r$/, "");
        if (line.length > 0) this.#receive(parseLine(line));
      }
    });
  }

  #receive(message) {
    if (message.command === "CAP" && message.params[0] === "LS") this.send(":irc.test CAP * LS :multi-prefix");
    if (message.command === "CAP" && message.params[0] === "REQ") this.send(`:irc.test CAP * ACK :${message.params[1]}`);
    if (message.command === "USER") this.send(`:irc.test 001 ${NICKNAME} :Welcome to the bench network`);
    if (message.command === "PING") this.send(`:irc.test PONG irc.test :${message.params.at(-1)}`);
    if (message.command === "LIST") {
      this.send(`:irc.test 321 ${NICKNAME} Channel :Users  Name`);
      this.send(`:irc.test 323 ${NICKNAME} :End of /LIST`);
    }
    this.#waiters = this.#waiters.filter((waiter) => {
      if (!waiter.predicate(message)) return true;
      waiter.resolve(message);
      return false;
    });
  }

  #close(reason) {
    if (this.#closed) return;
    this.#closed = reason;
    for (const waiter of this.#waiters) waiter.reject(new Error(`${waiter.what}: ${reason}`));
    this.#waiters = [];
  }

  /** Waits for a line from the program; call it before sending what provokes that line. */
  waitFor(predicate, ms, what) {
    if (this.#closed) return Promise.reject(new Error(`${what}: ${this.#closed}`));
    return withTimeout(
      new Promise((resolve, reject) => this.#waiters.push({ predicate, resolve, reject, what })),
      ms,
      what,
    );
  }

  send(line) {
    this.#socket.write(`${line}\r\n`);
  }

  /** Writes the lines in blocks, as fast as the socket takes them. */
  async sendAll(lines) {
    let block = "";
    for (const line of lines) {
      block += `${line}\r\n`;
      if (block.length >= 65536) {
        if (!this.#socket.write(block)) await new Promise((resolve) => this.#socket.once("drain", resolve));
        block = "";
      }
    }
    if (block.length > 0) this.#socket.write(block);
  }

  stop() {
    this.#socket?.destroy();
    return new Promise((resolve) => this.#server.close(resolve));
  }
}

/**
 * Whether the channel window's heading counts `roster` members (any count when undefined) and
 * the window shows `last`: the last transcript line, or the member as the roster's last row.
 * The list may render only the rows in view, so the member check scrolls it to its end and a
 * later call sees the rows there.
 */
function shows(quorvel, id, last, roster) {
  return quorvel.evaluate(
    (viewId, wanted, count) => {
      const panel = document.getElementById(`panel-${viewId}`);
      const aside = panel?.querySelector("aside");
      if (!aside) return false;
      const heading = /Members \((\d+)\)/.exec(aside.textContent ?? "");
      if (count !== null && Number(heading?.[1]) !== count) return false;
      if (wanted.member) {
        const list = aside.querySelector("ul");
        for (let box = list; box && box !== aside.parentElement; box = box.parentElement) {
          if (box.scrollHeight > box.clientHeight) box.scrollTop = box.scrollHeight;
        }
        const rows = [...aside.querySelectorAll("li")];
        const size = rows[0]?.getAttribute("aria-setsize");
        const end = size ? rows.find((row) => row.getAttribute("aria-posinset") === size) : rows.at(-1);
        return end?.querySelector(".member-name")?.textContent === wanted.member;
      }
      const lines = panel.querySelectorAll(".transcript .line");
      const final = lines[lines.length - 1]?.textContent ?? "";
      return final.includes(wanted.sender) && final.includes(wanted.text);
    },
    id,
    last,
    roster ?? null,
  );
}

const percentile = (sorted, p) =>
  sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

async function measure(name, burst, xvfb, certificates) {
  const server = await ScriptedServer.start(certificates);
  let quorvel;
  try {
    quorvel = await launchQuorvel({ display: xvfb.display, ircd: server, program });
    const registered = server.waitFor((m) => m.command === "AWAY", 30_000, "registration");
    await invoke(quorvel, "connect", { nickname: NICKNAME });
    await registered;

    log(`${name}: ${burst.channels} channels of ${burst.members} shared members`);
    const setup = [];
    for (let c = 0; c < burst.channels; c += 1) {
      setup.push(`:${NICKNAME}!b@burst.test JOIN ${channel(c)}`);
      let names = [];
      for (let m = 0; m < burst.members; m += 1) {
        names.push(`${m % 50 === 0 ? "@" : ""}${member(m)}`);
        if (names.length === 40 || m + 1 === burst.members) {
          setup.push(`:irc.test 353 ${NICKNAME} = ${channel(c)} :${names.join(" ")}`);
          names = [];
        }
      }
      setup.push(`:irc.test 366 ${NICKNAME} ${channel(c)} :End of /NAMES list.`);
    }
    const setUp = server.waitFor((m) => m.command === "PONG" && m.params.at(-1) === "setup", 300_000, "the setup handled");
    await server.sendAll([...setup, "PING :setup"]);
    await setUp;
    const names = Array.from({ length: burst.channels }, (_, c) => channel(c));
    const ids = await waitFor(() => windowsOf(quorvel, names), 300_000, "every channel window");
    // The checked window in front, as the user would watch it: a hidden list has no box, and a
    // list that draws only the rows in view cannot scroll to its end.
    const checked = ids[burst.last.channel];
    await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), checked);
    await waitFor(
      () => shows(quorvel, checked, { member: member(burst.members - 1) }, burst.members + 1),
      300_000,
      "the last roster",
    ).catch(async (error) => {
      const seen = await quorvel.evaluate(() => ({
        rosters: [...document.querySelectorAll("aside .members-heading")].map((heading) => heading.textContent),
        status: [...document.querySelectorAll("#panel-status .line")].slice(-5).map((line) => line.textContent),
      }));
      log(`rosters ${seen.rosters.join(" ")}; the last Status lines:\n  ${seen.status.join("\n  ")}`);
      throw error;
    });
    await sleep(3000);

    const roles = await processesOf(quorvel.child.pid);
    if (roles.web.length === 0) throw new Error("no web process found");
    const before = await readRoles(roles);
    let webPeak = before.web.rss;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        webPeak = Math.max(webPeak, (await readRoles({ web: roles.web })).web.rss);
        await sleep(100);
      }
    })();
    // The page asks for its preferences in a loop of its own, as its dialogs do, and times each
    // answer; WebDriver's script round trips are timed beside it.
    await quorvel.evaluate(() => {
      const probe = { answers: [], running: true };
      window.__benchProbe = probe;
      (async () => {
        while (probe.running) {
          const began = performance.now();
          await window.__QUORVEL__.invoke("get_preferences");
          probe.answers.push(performance.now() - began);
          await new Promise((resolve) => setTimeout(resolve, 10));
        }
      })();
    });
    const scriptAnswers = [];
    let probing = true;
    // Stops at the first failure, which the waits below then report.
    const prober = (async () => {
      while (probing) {
        const began = performance.now();
        if ((await quorvel.evaluate(() => 1).catch(() => undefined)) === undefined) return;
        scriptAnswers.push(performance.now() - began);
        await sleep(10);
      }
    })();

    const lines = [...burst.lines()];
    const began = performance.now();
    const done = server.waitFor((m) => m.command === "PONG" && m.params.at(-1) === "done", 600_000, "the burst handled");
    await server.sendAll([...lines, "PING :done"]);
    await done;
    const handled = performance.now();
    await waitFor(() => shows(quorvel, checked, burst.last, burst.roster), 600_000, "the final state");
    const caughtUp = performance.now();
    probing = false;
    sampling = false;
    await Promise.all([prober, sampler]);
    const preferenceAnswers = await quorvel.evaluate(() => {
      window.__benchProbe.running = false;
      return window.__benchProbe.answers;
    });

    const after = await readRoles(roles);
    const cpu = (role) => after[role].cpu - before[role].cpu;
    const sorted = (values) => [...values].sort((a, b) => a - b);
    const answers = (values) => {
      const s = sorted(values);
      return `median ${percentile(s, 50).toFixed(0)} ms, p95 ${percentile(s, 95).toFixed(0)} ms, slowest ${(s.at(-1) ?? NaN).toFixed(0)} ms`;
    };
    return {
      name,
      lines: lines.length,
      handled: (handled - began) / 1000,
      caughtUp: (caughtUp - began) / 1000,
      native: cpu("native"),
      web: cpu("web"),
      network: cpu("network"),
      webPeak,
      scripts: answers(scriptAnswers),
      preferences: answers(preferenceAnswers),
      slowest: Math.max(...scriptAnswers, ...preferenceAnswers),
    };
  } catch (error) {
    if (quorvel && (quorvel.child.exitCode !== null || quorvel.child.signalCode !== null)) {
      const { exitCode, signalCode } = quorvel.child;
      log(`the program ended (${signalCode ?? exitCode}); its output:\n${quorvel.output.slice(-3000)}`);
    }
    throw error;
  } finally {
    await quorvel?.stop();
    await server.stop();
  }
}

/** One burst's figures, printed as soon as they are measured, with the load average then. */
function print(r) {
  const target = r.name === "netsplit-10x2000" ? "1 s, native under 50 us a line" : "5 s";
  const load = os.loadavg().map((value) => value.toFixed(2)).join(", ");
  console.log(`${r.name}: ${r.lines} lines (load average ${load})`);
  console.log(`  handled by the session after ${r.handled.toFixed(2)} s; page caught up after ${r.caughtUp.toFixed(2)} s (target ${target})`);
  console.log(
    `  CPU: native ${r.native.toFixed(2)} s (${((r.native * 1e6) / r.lines).toFixed(1)} us a line), ` +
      `web ${r.web.toFixed(2)} s, network ${r.network.toFixed(2)} s`,
  );
  console.log(`  get_preferences in the page: ${r.preferences}; WebDriver script round trips: ${r.scripts} (target: all under 200 ms)`);
  console.log(`  web process peak RSS: ${r.webPeak.toFixed(0)} MiB (target under 1200 MiB)`);
}

const chosen = process.argv.slice(3).length > 0 ? process.argv.slice(3) : Object.keys(BURSTS);
for (const name of chosen) if (!BURSTS[name]) throw new Error(`no burst named ${name}`);
const dir = await tempDir("burst");
const xvfb = await startXvfb();
let failed = false;
console.log(`program: ${program}`);
try {
  const certificates = await makeCertificates(dir);
  // A burst that fails is reported and the next one still runs.
  for (const name of chosen) {
    try {
      print(await measure(name, BURSTS[name], xvfb, certificates));
    } catch (error) {
      failed = true;
      console.log(`${name}: not measured: ${error.message ?? error}`);
    }
  }
} finally {
  await xvfb.stop();
  await fs.rm(dir, { recursive: true, force: true });
}
if (failed) process.exitCode = 1;
