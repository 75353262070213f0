// What the whole-program benchmarks share: a crowd of bare IRC clients on the test server's plain
// port, the program's transcripts filled through its own `execute`, a paced flood, and the CPU
// time and resident memory of the program's processes.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import net from "node:net";
import readline from "node:readline";
import { startIrcd, startXvfb, waitFor, withTimeout } from "../tests/e2e/lib/harness.mjs";
import { parseLine } from "../tests/e2e/lib/irc_client.mjs";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A number from the environment, or its default. */
export const setting = (name, fallback) => Number(process.env[name] ?? fallback);

// The workload the CPU benchmark and the HexChat peer share; the two sets of figures compare
// only while both run the same one.
export const MEMBERS = setting("MEMBERS", 1500);
export const SENDERS = setting("SENDERS", 10);
export const RATE = setting("RATE", 20);
export const BUSY_SECONDS = setting("BUSY_SECONDS", 30);
export const IDLE_SECONDS = setting("IDLE_SECONDS", 20);
export const SETTLE_SECONDS = setting("SETTLE_SECONDS", 5);
// The desktop's gtk-cursor-blink-timeout, GTK's default unless the bench's display sets another.
export const BLINK_TIMEOUT = setting("BLINK_TIMEOUT", 10);
export const QUIET_SECONDS = setting("QUIET_SECONDS", 30);
export const LINE_EVERY = setting("LINE_EVERY", 10);

/** Clock ticks a second of /proc's CPU times. */
export const TICK = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim());

/** A bare IRC client on the plain port: registers, joins, answers PING; cheap enough for thousands. */
export class Member {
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

/** `count` clients in `channel`, made in batches so that the server's accept queue keeps up. */
export async function fillCrowd(port, count, channel) {
  const members = [];
  const batch = 100;
  for (let start = 0; start < count; start += batch) {
    await Promise.all(
      Array.from({ length: Math.min(batch, count - start) }, async (_, i) => {
        const member = await Member.connect(port, `m${String(start + i + 1).padStart(4, "0")}`);
        members.push(member);
        const reply = await member.join(channel);
        if (reply.command !== "366") throw new Error(`join refused: ${reply.raw}`);
      }),
    );
  }
  return members;
}

/** The command's value; a refusal throws. */
export async function invoke(quorvel, command, args) {
  const answer = await quorvel.invoke(command, args);
  if (!answer.ok) throw new Error(`${command}: ${answer.error}`);
  return answer.value;
}

/** Connects, waits for the session to take commands, then joins `channels` in order. */
export async function joinChannels(quorvel, nickname, channels) {
  await invoke(quorvel, "connect", { nickname });
  await waitFor(
    async () => (await quorvel.invoke("execute", { input: `/join ${channels[0]}`, target: "Status" })).ok,
    30_000,
    "the session ready",
  );
  for (const name of channels.slice(1)) {
    await invoke(quorvel, "execute", { input: `/join ${name}`, target: "Status" });
  }
}

/** The view ids of the channel windows, by channel name, once all are there. */
export function windowsOf(quorvel, names) {
  return quorvel.evaluate((wanted) => {
    const ids = {};
    for (const name of wanted) {
      const panel = document.querySelector(`section[aria-label="${name} window"]`);
      if (!panel) return undefined;
      ids[name] = panel.dataset.viewId;
    }
    return ids;
  }, names);
}

/** Waits until the window `id` counts `count` members (its list may draw only the rows in view). */
export function rosterOf(quorvel, id, count) {
  return waitFor(
    () =>
      quorvel.evaluate(
        (panel, wanted) =>
          document.querySelector(`#panel-${panel} aside .members-heading`)?.textContent === `Members (${wanted})`,
        id,
        count,
      ),
    60_000,
    `a roster of ${count}`,
  );
}

/**
 * The program sends `lines` lines to every channel of `ids`; its own lines come back confirmed
 * (echo). Runs in the page, eight requests at a time; a full mailbox is retried. A hidden window
 * draws no lines, so the shown ones are counted, and one more line, sent after every other was
 * handed over, proves the hidden ones full: the server echoes a client's lines in order.
 */
export async function fillTranscripts(quorvel, ids, lines, log, ms = 300_000) {
  const names = Object.keys(ids);
  const send = (work) =>
    quorvel.evaluate((items) => {
      const progress = { sent: 0, failures: [], done: false };
      window.__benchFill = progress;
      let next = 0;
      const worker = async () => {
        while (next < items.length) {
          const args = items[next++];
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
    }, work);
  const sent = async () => {
    const progress = await waitFor(
      async () => {
        const now = await quorvel.evaluate(() => window.__benchFill);
        return now.done || now.failures.length > 0 ? now : undefined;
      },
      ms,
      "the lines sent",
    );
    if (progress.failures.length === 0) return;
    const status = await quorvel.evaluate(() =>
      [...document.querySelectorAll("#panel-status .line")].slice(-5).map((line) => line.textContent),
    );
    log(`the last Status lines:\n  ${status.join("\n  ")}`);
    throw new Error(`${progress.failures.length} lines were refused, first: ${progress.failures[0]}`);
  };

  const work = [];
  for (let i = 0; i < lines; i += 1) {
    for (const name of names) {
      const text = `line ${i} of ${name}: the quick brown fox jumps over the lazy dog, then looks at the members list and the topic bar ${"x".repeat(i % 40)}`;
      work.push({ input: text, target: name });
    }
  }
  await send(work);
  await sent();
  const showing = () =>
    quorvel.evaluate(
      (entries) =>
        entries
          .filter(([, id]) => document.getElementById(`panel-${id}`).getClientRects().length > 0)
          .map(([name]) => name),
      Object.entries(ids),
    );
  let shown = await showing();
  if (shown.length === 0) {
    // Another window is maximized over them: the first channel's tab shows that channel.
    await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), ids[names[0]]);
    shown = await waitFor(
      async () => {
        const now = await showing();
        return now.length > 0 ? now : undefined;
      },
      10_000,
      "a shown channel",
    );
  }
  const last = `the last line of the fill, after ${lines} lines to each channel`;
  await send([{ input: last, target: shown[0] }]);
  await sent();
  await waitFor(
    () =>
      quorvel.evaluate(
        (panels, count, marker, text) =>
          panels.every((id) => {
            // The transcript also holds the join's own line.
            const transcript = document.querySelector(`#panel-${id} .transcript`);
            const messages = transcript.querySelectorAll(".line.message");
            const full =
              id === marker
                ? messages[messages.length - 1]?.textContent.includes(text) === true
                : messages.length === count;
            return full && transcript.querySelectorAll(".line.unconfirmed").length === 0;
          }),
        shown.map((name) => ids[name]),
        lines,
        ids[shown[0]],
        last,
      ),
    ms,
    "full, confirmed transcripts",
  );
}

/** The phrases that flood lines repeat: plain ASCII, or accented and CJK chat. */
export const PHRASES = {
  ascii: "lorem ipsum dolor sit amet ",
  mixed: "crème brûlée à la façon de Zoë, 你好世界，今天的天气很好 ",
};

/** The text of flood line `n`, which names its number so that a page can tell it apart. */
export const floodText = (n, phrase = PHRASES.ascii) => `flood line ${n}: ${phrase.repeat(1 + (n % 4))}`;

/**
 * Sends `rate` lines a second in all, round robin over `senders`, into `channel` until `seconds`
 * have passed or `stop()` answers true. Paced against the start, so a late timer catches up.
 * The lines are numbered from `first`; `sent`, when given, records each number's sending time
 * (milliseconds since the epoch).
 */
export async function flood(senders, channel, rate, seconds, stop = () => false, options = {}) {
  const { first = 0, phrase = PHRASES.ascii, sent } = options;
  const began = Date.now();
  const total = Math.round(rate * seconds);
  for (let i = 0; i < total && !stop(); i += 1) {
    const due = began + (i * 1000) / rate;
    if (due > Date.now()) await sleep(due - Date.now());
    sent?.set(first + i, Date.now());
    senders[i % senders.length].send(`PRIVMSG ${channel} :${floodText(first + i, phrase)}`);
  }
}

/** { name, ppid, ticks (user + system, all threads), rssKiB } of one process, or undefined. */
export async function processInfo(pid) {
  const stat = await fs.readFile(`/proc/${pid}/stat`, "utf8").catch(() => undefined);
  const status = await fs.readFile(`/proc/${pid}/status`, "utf8").catch(() => undefined);
  if (stat === undefined || status === undefined) return undefined;
  // The name may hold spaces and parentheses: the fields after it start at the last ')'.
  const close = stat.lastIndexOf(")");
  const fields = stat.slice(close + 2).split(" ");
  return {
    name: stat.slice(stat.indexOf("(") + 1, close),
    ppid: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]),
    rssKiB: Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0),
  };
}

/** CPU seconds and resident MiB of each role's processes together. */
export async function readRoles(roles) {
  const out = {};
  for (const [role, pids] of Object.entries(roles)) {
    let ticks = 0;
    let rssKiB = 0;
    for (const pid of pids) {
      const info = await processInfo(pid);
      ticks += info?.ticks ?? 0;
      rssKiB += info?.rssKiB ?? 0;
    }
    out[role] = { cpu: ticks / TICK, rss: rssKiB / 1024 };
  }
  return out;
}

/** CPU seconds of each role's threads, by role and thread name (threads of one name together). */
export async function readThreads(roles) {
  const out = new Map();
  for (const [role, pids] of Object.entries(roles)) {
    for (const pid of pids) {
      const tasks = await fs.readdir(`/proc/${pid}/task`).catch(() => []);
      for (const task of tasks) {
        const stat = await fs.readFile(`/proc/${pid}/task/${task}/stat`, "utf8").catch(() => undefined);
        if (stat === undefined) continue;
        const close = stat.lastIndexOf(")");
        const fields = stat.slice(close + 2).split(" ");
        const key = `${role} ${stat.slice(stat.indexOf("(") + 1, close)}`;
        out.set(key, (out.get(key) ?? 0) + (Number(fields[11]) + Number(fields[12])) / TICK);
      }
    }
  }
  return out;
}

/** The program's processes by role: native, and its WebKit web and network children. */
export async function processesOf(pid) {
  const roles = { native: [pid], web: [], network: [] };
  for (const entry of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const info = await processInfo(entry);
    if (!info || info.ppid !== pid) continue;
    // Process names are cut to 15 characters.
    if (info.name.startsWith("WebKitWebProces")) roles.web.push(Number(entry));
    else if (info.name.startsWith("WebKitNetworkPr")) roles.network.push(Number(entry));
  }
  return roles;
}

/**
 * The stage that the CPU benchmark and the HexChat peer both run on: a screen that holds a window
 * of each of `sizes`, the server on loopback with room for the crowd and without its flood limit
 * (a client fills its transcripts faster than the server's usual command rate allows), and
 * `count` members in `channel`. Runs `body` with { xvfb, ircd, members, xPid } and takes the
 * stage down after it, however it ended.
 */
export async function withCrowd({ sizes, count, channel, log }, body) {
  const width = Math.max(...sizes.map((size) => size.width)) + 40;
  const height = Math.max(...sizes.map((size) => size.height)) + 40;
  const xvfb = await startXvfb({ screen: `${width}x${height}x24` });
  process.env.IRCD_MAX_CLIENTS = String(count + 100);
  process.env.IRCD_NO_FLOOD_LIMIT = "1";
  let ircd;
  let members = [];
  try {
    ircd = await startIrcd({ plain: true });
    log(`connecting ${count} members to ${channel}`);
    members = await fillCrowd(ircd.plainPort, count, channel);
    return await body({ xvfb, ircd, members, xPid: await xServerPid() });
  } finally {
    for (const member of members) member.close();
    await ircd?.stop();
    await xvfb.stop();
  }
}

/** The X server that shows the windows: Xvfb started by this process. */
export async function xServerPid() {
  for (const entry of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const info = await processInfo(entry);
    if (info && info.ppid === process.pid && info.name === "Xvfb") return Number(entry);
  }
  return undefined;
}

/**
 * The rectangles that the top-level window of process `pid` repaints, as bench/damage_watch (the
 * program `watcher`) reports them: `since(time)` gives those reported from `time` on and
 * `between(from, to)` those in between (milliseconds since the epoch); `forget(before)` drops the
 * older ones.
 */
export async function watchDamage(watcher, pid, display, what = "the window to watch") {
  const child = spawn(watcher, [String(pid)], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "pipe", "inherit"],
  });
  let events = [];
  let size;
  const lines = readline.createInterface({ input: child.stdout });
  const opened = new Promise((resolve, reject) => {
    lines.on("line", (line) => {
      const fields = line.split(" ");
      if (fields[0] === "damage") {
        const [t, x, y, w, h] = fields.slice(1).map(Number);
        events.push({ t, x, y, w, h });
      } else if (fields[0] === "window") {
        size = { width: Number(fields[2]), height: Number(fields[3]) };
        resolve();
      }
    });
    child.once("exit", (code) => reject(new Error(`damage_watch exited with ${code}`)));
  });
  await withTimeout(opened, 70_000, what);
  return {
    size,
    since: (time) => events.filter((event) => event.t >= time),
    between: (from, to) => events.filter((event) => event.t >= from && event.t <= to),
    forget: (before) => {
      events = events.filter((event) => event.t >= before);
    },
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await once(child, "exit").catch(() => {});
      }
    },
  };
}
