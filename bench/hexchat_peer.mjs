// HexChat as the graphical peer of the CPU benchmark: the same setup (its own Xvfb, InspIRCd with
// TLS, a crowd of MEMBERS members in one channel, the same lines from the same senders), HexChat
// in a window of the size the program gets, and the CPU of every HexChat process from /proc.
//   node bench/hexchat_peer.mjs [BUILD]
// BUILD is the bench build that holds bench/damage_watch (build/bench unless given). HexChat
// refuses to run as root: it runs as PEER_USER (benchuser), with a configuration of its own made
// for the run (a network on loopback over TLS that trusts the test CA, the channel joined on
// connect), otherwise HexChat's defaults. Scenarios (SCENARIOS picks some, comma-separated):
//   idle        connected, in the channel, nothing said (IDLE_SECONDS);
//   quiet-lines one line from a member every LINE_EVERY seconds (QUIET_SECONDS), input focused;
//   quiet-one   one line, then QUIET_SECONDS of silence, input focused;
//   busy        RATE lines a second from SENDERS members (BUSY_SECONDS), WIDTH x HEIGHT window;
//   busy-large  the same in a LARGE_WIDTH x LARGE_HEIGHT window.
// Each is measured after SETTLE_SECONDS (the quiet ones after the caret's blink timeout too):
// CPU seconds per second of HexChat's processes and of the X server, resident memory at the end,
// repainted pixels and paints a second (X DAMAGE, as the CPU benchmark counts them), the quiet
// cases second by second, and after the flood PROBES single lines each after QUIET_MS, timed from
// the sending to HexChat's next repaint (HexChat has no document to watch: its first repaint after
// a quiet spell is the line's). Prints one table; it never fails on the figures.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { ROOT, tempDir, withTimeout } from "../tests/e2e/lib/harness.mjs";
import {
  flood,
  MEMBERS,
  SENDERS,
  RATE,
  BUSY_SECONDS,
  IDLE_SECONDS,
  SETTLE_SECONDS,
  BLINK_TIMEOUT,
  QUIET_SECONDS,
  LINE_EVERY,
  setting,
  floodText,
  PHRASES,
  processInfo,
  readRoles,
  sleep,
  watchDamage,
  withCrowd,
} from "./crowd.mjs";

const build = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench"));
const DAMAGE_WATCH = path.join(build, "bench/damage_watch");
const HEXCHAT = process.env.HEXCHAT ?? "/usr/bin/hexchat";
const PEER_USER = process.env.PEER_USER ?? "benchuser";

const PROBES = setting("PROBES", 5);
const QUIET_MS = setting("QUIET_MS", 2000);
const SMALL = { width: setting("WIDTH", 1000), height: setting("HEIGHT", 700) };
const LARGE = { width: setting("LARGE_WIDTH", 1400), height: setting("LARGE_HEIGHT", 900) };
const NICKNAME = "bencher";
const CROWD = "#crowd";

const quietSettle = Math.max(SETTLE_SECONDS, BLINK_TIMEOUT + 2);
const SCENARIOS = {
  idle: { text: `idle, ${MEMBERS} members`, size: SMALL, seconds: IDLE_SECONDS, settle: SETTLE_SECONDS },
  "quiet-lines": {
    text: `input focused, a line every ${LINE_EVERY} s`,
    size: SMALL,
    seconds: QUIET_SECONDS,
    settle: quietSettle,
    lines: LINE_EVERY,
  },
  "quiet-one": {
    text: `input focused, a line, ${QUIET_SECONDS} s silence`,
    size: SMALL,
    seconds: QUIET_SECONDS + 1,
    settle: quietSettle,
    lines: Infinity,
  },
  busy: { text: `busy, ${RATE} lines/s`, size: SMALL, seconds: BUSY_SECONDS, settle: SETTLE_SECONDS, flood: true },
  "busy-large": {
    text: `busy, ${RATE} lines/s`,
    size: LARGE,
    seconds: BUSY_SECONDS,
    settle: SETTLE_SECONDS,
    flood: true,
  },
};
const chosen = (process.env.SCENARIOS ?? Object.keys(SCENARIOS).join(",")).split(",");
for (const name of chosen) {
  if (!(name in SCENARIOS)) throw new Error(`unknown scenario ${name}; known: ${Object.keys(SCENARIOS).join(", ")}`);
}

const log = (text) => process.stderr.write(`hexchat peer: ${text}\n`);
const account = (flag) => Number(execFileSync("id", [flag, PEER_USER], { encoding: "utf8" }).trim());
const uid = account("-u");
const gid = account("-g");

/** Every process of the tree under `pid`, `pid` first. */
async function treeOf(pid) {
  const parents = new Map();
  for (const entry of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const info = await processInfo(entry);
    if (info) parents.set(Number(entry), info.ppid);
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  }
  return tree;
}

/** CPU nanoseconds of all threads of `pids` (schedstat), finer than the processes' ticks. */
async function threadNs(pids) {
  let ns = 0;
  for (const pid of pids) {
    for (const tid of await fs.readdir(`/proc/${pid}/task`).catch(() => [])) {
      const stat = await fs.readFile(`/proc/${pid}/task/${tid}/schedstat`, "utf8").catch(() => undefined);
      if (stat !== undefined) ns += Number(stat.split(" ")[0]);
    }
  }
  return ns;
}

// Reports closer together than this belong to one paint, as in the CPU benchmark.
const PAINT_GAP_MS = 8;

function repaint(events, seconds) {
  let total = 0;
  let paints = 0;
  let last = -Infinity;
  for (const event of events) {
    total += event.w * event.h;
    if (event.t - last > PAINT_GAP_MS) paints += 1;
    last = event.t;
  }
  return { total: total / seconds, paints: paints / seconds };
}

/** Asks the server, as a client outside the channel, until `nick` is in `channel`. */
async function joined(port, nick, channel, ms = 90_000) {
  const socket = net.connect(port, "127.0.0.1");
  socket.setEncoding("utf8");
  const send = (line) => socket.write(`${line}\r\n`);
  let buffer = "";
  try {
    await withTimeout(
      new Promise((resolve, reject) => {
        socket.once("error", reject);
        socket.once("connect", () => {
          send("NICK peerwatch");
          send("USER peerwatch 0 * :peerwatch");
        });
        const ask = () => send(`WHOIS ${nick}`);
        socket.on("data", (chunk) => {
          buffer += chunk;
          const cut = buffer.lastIndexOf("\n");
          const complete = buffer.slice(0, cut + 1);
          buffer = buffer.slice(cut + 1);
          for (const line of complete.split(/\r?\n/)) {
            const fields = line.split(" ");
            if (fields[0] === "PING") send(`PONG ${fields[1] ?? ""}`);
            if (fields[1] === "001" || fields[1] === "401" || fields[1] === "318") {
              setTimeout(ask, fields[1] === "001" ? 0 : 250);
            }
            if (
              fields[1] === "319" &&
              line
                .split(" :")
                .slice(1)
                .join(" :")
                .split(" ")
                .some((c) => c.endsWith(channel))
            ) {
              resolve();
            }
          }
        });
      }),
      ms,
      `${nick} in ${channel}`,
    );
  } finally {
    socket.destroy();
  }
}

/** A configuration directory for HexChat, owned by PEER_USER: the network, nick and window size. */
async function configure(ircd, size) {
  const dir = await tempDir("hexchat");
  const config = path.join(dir, "config");
  await fs.mkdir(config, { recursive: true });
  const ca = path.join(dir, "ca.pem");
  await fs.copyFile(ircd.caFile, ca);
  const settings = {
    irc_nick1: NICKNAME,
    irc_nick2: `${NICKNAME}_`,
    irc_nick3: `${NICKNAME}__`,
    irc_user_name: NICKNAME,
    irc_real_name: NICKNAME,
    gui_slist_skip: 1,
    gui_join_dialog: 0,
    gui_win_left: 0,
    gui_win_top: 0,
    gui_win_width: size.width,
    gui_win_height: size.height,
    gui_win_state: 0,
  };
  await fs.writeFile(
    path.join(config, "hexchat.conf"),
    Object.entries(settings)
      .map(([key, value]) => `${key} = ${value}\n`)
      .join(""),
  );
  // Flags: the global user information (2), TLS (4), connect on start (8).
  await fs.writeFile(
    path.join(config, "servlist.conf"),
    `v=2.16.1\n\nN=bench\nE=UTF-8 (Unicode)\nF=14\nD=0\nS=localhost/+${ircd.port}\nJ=${CROWD}\n\n`,
  );
  for (const entry of [dir, config, ca, path.join(config, "hexchat.conf"), path.join(config, "servlist.conf")]) {
    await fs.chown(entry, uid, gid);
  }
  return { dir, config, ca };
}

async function launch(xvfb, ircd, size) {
  const home = await configure(ircd, size);
  const child = spawn(HEXCHAT, ["-d", home.config], {
    uid,
    gid,
    cwd: home.dir,
    env: {
      PATH: process.env.PATH,
      HOME: home.dir,
      USER: PEER_USER,
      LOGNAME: PEER_USER,
      DISPLAY: xvfb.display,
      LANG: process.env.LANG ?? "C.UTF-8",
      NO_AT_BRIDGE: "1",
      SSL_CERT_FILE: home.ca,
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await withTimeout(once(child, "exit"), 5_000, "HexChat exit").catch(() => child.kill("SIGKILL"));
    }
    await fs.rm(home.dir, { recursive: true, force: true });
  };
  try {
    await withTimeout(
      Promise.race([
        joined(ircd.plainPort, NICKNAME, CROWD),
        once(child, "exit").then(([code]) => {
          throw new Error(`HexChat exited with ${code}:\n${output}`);
        }),
      ]),
      90_000,
      "HexChat in the channel",
    );
  } catch (error) {
    log(output);
    await stop();
    throw error;
  }
  return { child, stop, output: () => output };
}

// Flood lines are numbered across the run, so that a number names one line of one scenario.
let nextLine = 0;

async function runScenario(name, hexchat, context) {
  const scenario = SCENARIOS[name];
  const { senders, xPid, display } = context;
  log(`${name}: ${scenario.text} at ${scenario.size.width}x${scenario.size.height}`);
  const damage = await watchDamage(DAMAGE_WATCH, hexchat.child.pid, display, "HexChat's window");
  let done = false;
  const first = nextLine;
  const sent = new Map();
  const running = scenario.flood
    ? flood(senders, CROWD, RATE, 3600, () => done, { first, phrase: PHRASES.ascii, sent })
    : Promise.resolve();
  const trace = [];
  let figures;
  try {
    await sleep(scenario.settle * 1000);
    const pids = await treeOf(hexchat.child.pid);
    const roles = { hexchat: pids, x: xPid === undefined ? [] : [xPid] };
    log(`${name}: measuring ${scenario.seconds} s (${pids.length} HexChat processes)`);
    const before = await readRoles(roles);
    const began = Date.now();
    let lastNs = await threadNs(pids);
    let lastAt = performance.now();
    for (let second = 0; second < scenario.seconds; second += 1) {
      const line = scenario.lines !== undefined && second % scenario.lines === 0;
      if (line) senders[0].send(`PRIVMSG ${CROWD} :a quiet line ${second}`);
      await sleep(Math.max(0, began + (second + 1) * 1000 - Date.now()));
      const ns = await threadNs(pids);
      const at = performance.now();
      trace.push({ second, line, start: began + second * 1000, share: (ns - lastNs) / 1e9 / ((at - lastAt) / 1000) });
      lastNs = ns;
      lastAt = at;
    }
    const after = await readRoles(roles);
    const ended = Date.now();
    const elapsed = (ended - began) / 1000;
    figures = { began, ended, elapsed };
    for (const role of Object.keys(roles)) {
      figures[role] = { share: (after[role].cpu - before[role].cpu) / elapsed, rssMiB: after[role].rss };
    }
  } finally {
    done = true;
    await running;
  }
  nextLine = first + sent.size;
  const quiet = [];
  if (scenario.flood) {
    for (let i = 0; i < PROBES; i += 1) {
      await sleep(QUIET_MS);
      const n = nextLine++;
      const at = Date.now();
      senders[0].send(`PRIVMSG ${CROWD} :${floodText(n)}`);
      await sleep(QUIET_MS);
      const paint = damage.since(at)[0];
      quiet.push(paint === undefined ? NaN : paint.t - at);
    }
  }
  for (const second of trace) {
    second.repaint = repaint(damage.between(second.start, second.start + 1000), 1);
  }
  const row = {
    name,
    size: damage.size,
    figures,
    repaint: repaint(damage.between(figures.began, figures.ended), figures.elapsed),
    trace: scenario.lines === undefined ? undefined : trace,
    quiet,
  };
  await damage.stop();
  log(`${name}: HexChat ${pct(figures.hexchat.share)}, RSS ${figures.hexchat.rssMiB.toFixed(0)} MiB`);
  return row;
}

const pct = (share) => `${(share * 100).toFixed(2)} %`;
const megapixels = (value) =>
  value >= 1e5 ? `${(value / 1e6).toFixed(2)} M` : value > 0 ? `${(value / 1e3).toFixed(1)} k` : "0";

function table(header, lines) {
  console.log(`| ${header.join(" | ")} |`);
  console.log(`|${header.map(() => "---").join("|")}|`);
  for (const line of lines) console.log(`| ${line.join(" | ")} |`);
  console.log("");
}

function printTables(rows, version) {
  const load = os
    .loadavg()
    .map((value) => value.toFixed(2))
    .join(", ");
  console.log(`peer: ${version}, run as ${PEER_USER}`);
  console.log(
    `CPU as a share of one core; busy ${BUSY_SECONDS} s, idle ${IDLE_SECONDS} s after ${SETTLE_SECONDS} s; ` +
      `${MEMBERS} members; ${RATE} lines/s from ${SENDERS} senders; load average (1, 5, 15 min) at the end: ${load}`,
  );
  console.log("");
  table(
    [
      "scenario",
      "window",
      "HexChat CPU (all processes)",
      "X server CPU",
      "paints/s",
      "repainted px/s",
      "after quiet: first repaint, ms",
      "RSS MiB",
    ],
    rows.map((row) => [
      SCENARIOS[row.name].text,
      row.size ? `${row.size.width}x${row.size.height}` : "-",
      pct(row.figures.hexchat.share),
      pct(row.figures.x.share),
      row.repaint.paints.toFixed(1),
      megapixels(row.repaint.total),
      row.quiet.length > 0 ? row.quiet.map((value) => value.toFixed(0)).join(", ") : "-",
      row.figures.hexchat.rssMiB.toFixed(0),
    ]),
  );
  for (const row of rows.filter((each) => each.trace)) {
    console.log(`Per second, ${SCENARIOS[row.name].text}:`);
    table(
      ["s", "line", "HexChat CPU", "repainted px"],
      row.trace.map((second) => [
        String(second.second),
        second.line ? "yes" : "",
        pct(second.share),
        megapixels(second.repaint.total),
      ]),
    );
    const later = row.trace.filter((second) => !second.line).map((second) => second.share);
    console.log(
      `The seconds other than a line's first: mean ${pct(later.reduce((a, b) => a + b, 0) / later.length)}, ` +
        `max ${pct(Math.max(...later))} of a core`,
    );
    console.log("");
  }
}

const version = execFileSync(HEXCHAT, ["--version"], { encoding: "utf8" }).trim();
const rows = [];
try {
  const stage = { sizes: [SMALL, LARGE], count: MEMBERS, channel: CROWD, log };
  await withCrowd(stage, async ({ xvfb, ircd, members, xPid }) => {
    const context = { senders: members.slice(0, SENDERS), xPid, display: xvfb.display };
    // One HexChat for the scenarios at each window size, in the order the CPU benchmark runs them.
    for (const size of [SMALL, LARGE]) {
      const names = chosen.filter((name) => SCENARIOS[name].size === size);
      if (names.length === 0) continue;
      const hexchat = await launch(xvfb, ircd, size);
      try {
        for (const name of Object.keys(SCENARIOS).filter((each) => names.includes(each))) {
          rows.push(await runScenario(name, hexchat, context));
        }
      } finally {
        await hexchat.stop();
      }
    }
  });
} finally {
  if (rows.length > 0) printTables(rows, version);
}
