// The page's render figures with the real program: the time from a snapshot's arrival in the
// page ("quorvel:received") to the commit of the render that shows it ("quorvel:committed"),
// while a channel is flooded, with a large state on the desktop.
//   node bench/render_bench.mjs [PROGRAM]
// Its own Xvfb and InspIRCd (TLS for the program, plain loopback for the helper clients).
// The state: VIEWS channel windows of LINES lines each, one of them with MEMBERS members; then
// FLOOD_SENDERS members send FLOOD_RATE lines a second in all to that channel for FLOOD_SECONDS.
// The program's own inbound limiter admits 40 lines a second from everyone and 5 from one
// sender, so the default flood (35 a second from 10 senders) stays just below it.
// Prints figures; it never fails on them.
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { launchQuorvel, ROOT, startIrcd, startXvfb, waitFor, withTimeout } from "../tests/e2e/lib/harness.mjs";
import { parseLine } from "../tests/e2e/lib/irc_client.mjs";

const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
const setting = (name, fallback) => Number(process.env[name] ?? fallback);
const VIEWS = setting("VIEWS", 20);
const LINES = setting("LINES", 200);
const MEMBERS = setting("MEMBERS", 1500);
const FLOOD_SENDERS = setting("FLOOD_SENDERS", 10);
const FLOOD_RATE = setting("FLOOD_RATE", 35);
const FLOOD_SECONDS = setting("FLOOD_SECONDS", 20);
const NICKNAME = "bencher";
const CROWD = "#crowd";
const channels = [CROWD, ...Array.from({ length: VIEWS - 1 }, (_, i) => `#room${String(i + 1).padStart(2, "0")}`)];

const log = (text) => process.stderr.write(`render bench: ${text}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A bare IRC client on the plain port: registers, joins, answers PING; cheap enough for thousands. */
class Member {
  #socket;
  #buffer = "";
  #waiters = [];

  static connect(port, nick) {
    return new Promise((resolve, reject) => {
      const member = new Member();
      const socket = net.connect(port, "127.0.0.1");
      member.#socket = socket;
      socket.setEncoding("utf8");
      socket.once("error", reject);
      socket.on("error", () => undefined);
      socket.on("data", (chunk) => member.#receive(chunk));
      socket.once("connect", () => {
        member.send(`NICK ${nick}`);
        member.send(`USER ${nick} 0 * :${nick}`);
        member.#until((m) => m.command === "001" || m.command === "433" || m.command === "ERROR").then(
          (m) => (m.command === "001" ? resolve(member) : reject(new Error(`${nick}: ${m.raw}`))),
          reject,
        );
      });
    });
  }

  send(line) {
    this.#socket.write(`${line}\r\n`);
  }

  join(channel) {
    this.send(`JOIN ${channel}`);
    return this.#until((m) => m.command === "366" || m.command.startsWith("4"));
  }

  close() {
    this.#socket.destroy();
  }

  #until(predicate, ms = 30_000) {
    return withTimeout(
      new Promise((resolve) => this.#waiters.push({ predicate, resolve })),
      ms,
      "IRC reply",
    );
  }

  // Most of what a member receives is other members' joins and the flood: only PING and the
  // awaited replies are parsed.
  #receive(chunk) {
    const data = this.#buffer + chunk;
    const cut = data.lastIndexOf("\n");
    this.#buffer = data.slice(cut + 1);
    if (cut < 0 || (this.#waiters.length === 0 && !data.includes("PING"))) return;
    for (const raw of data.slice(0, cut).split("\n")) {
      const line = raw.replace(/\r$/, "");
      if (line.length === 0) continue;
      const message = parseLine(line);
      if (message.command === "PING") this.send(`PONG :${message.params[0] ?? ""}`);
      this.#waiters = this.#waiters.filter((waiter) => {
        if (!waiter.predicate(message)) return true;
        waiter.resolve(message);
        return false;
      });
    }
  }
}

/** MEMBERS clients in CROWD, made in batches so that the server's accept queue keeps up. */
async function fillCrowd(port) {
  const members = [];
  const batch = 100;
  for (let start = 0; start < MEMBERS; start += batch) {
    const made = await Promise.all(
      Array.from({ length: Math.min(batch, MEMBERS - start) }, async (_, i) => {
        const member = await Member.connect(port, `m${String(start + i + 1).padStart(4, "0")}`);
        members.push(member);
        const reply = await member.join(CROWD);
        if (reply.command !== "366") throw new Error(`join refused: ${reply.raw}`);
        return member;
      }),
    );
    if (made.length === 0) break;
  }
  return members;
}

async function invoke(quorvel, command, args) {
  const answer = await quorvel.invoke(command, args);
  if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
  return answer.value;
}

/** The view ids of the channel windows, by channel name, once all are there. */
function windowsOf(quorvel) {
  return quorvel.evaluate((names) => {
    const ids = {};
    for (const name of names) {
      const panel = document.querySelector(`section[aria-label="${name} window"]`);
      if (!panel) return undefined;
      ids[name] = panel.dataset.viewId;
    }
    return ids;
  }, channels);
}

/** The program sends LINES lines to every channel; its own lines come back confirmed (echo). */
async function fillTranscripts(quorvel, ids) {
  // Runs in the page, eight requests at a time; a full mailbox is retried.
  await quorvel.evaluate(
    (names, count) => {
      const work = [];
      for (let i = 0; i < count; i += 1) {
        for (const name of names) {
          const text = `line ${i} of ${name}: the quick brown fox jumps over the lazy dog, then looks at the members list and the topic bar ${"x".repeat(i % 40)}`;
          work.push({ input: text, target: name });
        }
      }
      const progress = { sent: 0, failures: [], done: false };
      window.__benchFill = progress;
      let next = 0;
      const worker = async () => {
        while (next < work.length) {
          const args = work[next++];
          for (;;) {
            try {
              await window.__QUORVEL__.invoke("execute", args);
              progress.sent += 1;
              break;
            } catch (error) {
              if (String(error).includes("busy")) {
                await new Promise((resolve) => setTimeout(resolve, 20));
                continue;
              }
              progress.failures.push(String(error));
              break;
            }
          }
        }
      };
      Promise.all(Array.from({ length: 8 }, worker)).then(() => (progress.done = true));
    },
    channels,
    LINES,
  );
  const progress = await waitFor(
    async () => {
      const now = await quorvel.evaluate(() => window.__benchFill);
      return now.done || now.failures.length > 0 ? now : undefined;
    },
    300_000,
    "the lines sent",
  );
  if (progress.failures.length > 0) {
    const status = await quorvel.evaluate(() =>
      [...document.querySelectorAll("#panel-status .line")].slice(-5).map((line) => line.textContent),
    );
    log(`the last Status lines:\n  ${status.join("\n  ")}`);
    throw new Error(`${progress.failures.length} lines were refused, first: ${progress.failures[0]}`);
  }
  await waitFor(
    () =>
      quorvel.evaluate(
        (panels, lines) =>
          panels.every((id) => {
            const transcript = document.querySelector(`#panel-${id} .transcript`);
            return (
              transcript.querySelectorAll(".line").length === lines &&
              transcript.querySelectorAll(".line.unconfirmed").length === 0
            );
          }),
        Object.values(ids),
        LINES,
      ),
    180_000,
    "full, confirmed transcripts",
  );
}

const percentile = (sorted, p) =>
  sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];

/** Pairs received and committed marks by revision. */
function figures(marks) {
  const received = new Map();
  const committed = new Map();
  for (const mark of marks) {
    const into = mark.name === "quorvel:received" ? received : committed;
    if (!into.has(mark.detail)) into.set(mark.detail, mark.time);
  }
  const latencies = [];
  for (const [revision, time] of committed) {
    if (received.has(revision)) latencies.push(time - received.get(revision));
  }
  latencies.sort((a, b) => a - b);
  // A received revision that was not committed is superseded when a later one was committed
  // no earlier than it arrived: one render showed both.
  const commits = [...committed].sort((a, b) => a[0] - b[0]);
  let superseded = 0;
  let lost = 0;
  for (const [revision, time] of received) {
    if (committed.has(revision)) continue;
    if (commits.some(([later, at]) => later > revision && at >= time)) superseded += 1;
    else lost += 1;
  }
  return { latencies, received: received.size, superseded, lost };
}

const xvfb = await startXvfb();
process.env.IRCD_MAX_CLIENTS = String(MEMBERS + 100);
// The program fills its transcripts faster than the server's usual command rate allows.
process.env.IRCD_NO_FLOOD_LIMIT = "1";
const ircd = await startIrcd({ plain: true });
let quorvel;
let members = [];
try {
  quorvel = await launchQuorvel({ display: xvfb.display, ircd, program });
  await invoke(quorvel, "connect", { nickname: NICKNAME });
  log(`connecting ${MEMBERS} members to ${CROWD}`);
  members = await fillCrowd(ircd.plainPort);
  log(`joining ${channels.length} channels`);
  await waitFor(
    async () => (await quorvel.invoke("execute", { input: `/join ${channels[0]}`, target: "Status" })).ok,
    30_000,
    "the session ready",
  );
  for (const name of channels.slice(1)) {
    await invoke(quorvel, "execute", { input: `/join ${name}`, target: "Status" });
  }
  const ids = await waitFor(() => windowsOf(quorvel), 60_000, "every channel window");
  await waitFor(
    () =>
      quorvel.evaluate(
        (id, count) => document.querySelectorAll(`#panel-${id} aside li`).length === count,
        ids[CROWD],
        MEMBERS + 1,
      ),
    60_000,
    `the ${CROWD} roster`,
  );
  log(`filling ${channels.length} transcripts with ${LINES} lines`);
  await fillTranscripts(quorvel, ids);
  await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), ids[CROWD]);
  await sleep(2000);

  // The page places its marks only while this entry is in the timeline, and removes each one at
  // once: an observer sees them.
  await quorvel.evaluate(() => {
    window.__benchMarks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.name === "quorvel:received" || entry.name === "quorvel:committed") {
          window.__benchMarks.push({ name: entry.name, detail: entry.detail, time: entry.startTime });
        }
      }
    }).observe({ type: "mark" });
    performance.mark("quorvel:benchmark");
  });

  log(`flood: ${FLOOD_RATE} lines/s from ${FLOOD_SENDERS} senders for ${FLOOD_SECONDS} s`);
  const senders = members.slice(0, FLOOD_SENDERS);
  const total = FLOOD_RATE * FLOOD_SECONDS;
  const began = Date.now();
  for (let i = 0; i < total; i += 1) {
    const due = began + (i * 1000) / FLOOD_RATE;
    if (due > Date.now()) await sleep(due - Date.now());
    senders[i % senders.length].send(`PRIVMSG ${CROWD} :flood line ${i}: ${"lorem ipsum dolor sit amet ".repeat(1 + (i % 4))}`);
  }
  await sleep(2000);
  const marks = await quorvel.evaluate(() => window.__benchMarks);
  const load = os.loadavg().map((value) => value.toFixed(2)).join(", ");

  // One snapshot as the native side sends it, through a subscription of our own (it replaces
  // the page's, which is no longer needed).
  const snapshot = await quorvel.driver.executeAsyncScript(`
    const done = arguments[0];
    const channel = new window.__QUORVEL__.Channel((snapshot) => {
      done({ bytes: new TextEncoder().encode(JSON.stringify(snapshot)).length,
             flood: snapshot.flood_messages, revision: snapshot.revision });
    });
    window.__QUORVEL__.invoke("subscribe", { channel }).catch((error) => done({ error: String(error) }));`);

  const { latencies, received, superseded, lost } = figures(marks);
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`program: ${program}`);
  console.log(
    `state: ${channels.length} channel windows of ${LINES} lines, ${CROWD} with ${MEMBERS + 1} members; ` +
      `flood ${FLOOD_RATE} lines/s from ${FLOOD_SENDERS} senders for ${FLOOD_SECONDS} s`,
  );
  console.log(`load average (1, 5, 15 min): ${load}`);
  console.log(`received -> committed, ${latencies.length} revisions (target p95 under 16 ms):`);
  console.log(
    `  p50 ${ms(percentile(latencies, 50))}, p95 ${ms(percentile(latencies, 95))}, max ${ms(latencies.at(-1) ?? NaN)}`,
  );
  console.log(
    `received revisions never committed: ${superseded + lost} of ${received} ` +
      `(${superseded} superseded by a later one in the same render, which is fine; ${lost} otherwise)`,
  );
  if (snapshot.error) console.log(`snapshot size: not measured (${snapshot.error})`);
  else {
    console.log(`snapshot size: ${snapshot.bytes} bytes of JSON (revision ${snapshot.revision})`);
    console.log(`flood lines dropped by the program's inbound limiter: ${snapshot.flood}`);
  }
} finally {
  for (const member of members) member.close();
  await quorvel?.stop();
  await ircd.stop();
  await xvfb.stop();
}
