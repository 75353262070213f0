// What a user's machine feels while the program sits in a session, measured beside its floor: a
// bare web view (floor_view, with the program's compositing policy) doing the same visible work in
// a window of the same size, in the same run, so that the machine's noise lands on both.
//   node bench/cpu_bench.mjs [PROGRAM]
// Its own Xvfb and InspIRCd (TLS for the program, plain loopback for the crowd). Scenarios
// (SCENARIOS picks some, comma-separated):
//   idle        connected, in a channel of MEMBERS members, nothing said (IDLE_SECONDS);
//   caret       the same with the channel's input line focused, once its caret stopped blinking;
//   quiet-lines the same, one line from a member every LINE_EVERY seconds (QUIET_SECONDS);
//   quiet-one   the same, one line and then QUIET_SECONDS of silence; both quiet cases print a
//               per-second trace of each process's CPU, its busiest threads and the repaints,
//               and sit beside the floor's focused input line, whose caret blinks on;
//   blink       the input line clicked, as a user does, and measured while its caret blinks
//               (BLINK_SECONDS, within the blink timeout), second by second, beside the floor's;
//   busy        RATE lines a second into that channel from SENDERS members (BUSY_SECONDS), in
//               the default window (WIDTH x HEIGHT, 1000x700); the program's inbound limiter
//               admits 40 a second, 5 from one sender, so nothing is dropped;
//   busy-mixed  the same with accented and CJK chat text;
//   busy-large  the same in a LARGE_WIDTH x LARGE_HEIGHT window (1400x900);
//   tiled       the busy flood with CHANNELS joined channels of LINES lines each, six windows
//               tiled in the workspace (from saved layouts), the rest minimized, at 1400x900.
// Each scenario measures, over its window after SETTLE_SECONDS:
//   - CPU seconds per second of the program's native, web and network processes (/proc), and of
//     the floor's process tree doing the same: its page keeps 200 lines per transcript and
//     appends the same lines at the same rate in as many renders a second as the program made;
//     under a flood, that floor is measured again with the road of the snapshots besides (as many
//     short messages a second as the program's page received, each acknowledged and answered as
//     the program's are), since a bare view pays that much for the messages alone;
//   - renders a second: the snapshots that the program's page committed;
//   - repainted pixels a second, through the X DAMAGE extension on each top-level window, split
//     by the regions of the program's window (the flooded transcript, its member list, header and
//     input line, the other windows, the tab strip, the navigator, the status bar, the menus);
//   - the latency from a line's sending (by its member, through the server) to the first repaint
//     of the transcript after the line entered the page, under the flood, and after a quiet
//     spell of QUIET_MS for PROBES single lines once the flood stops, with the part of each of
//     these that ends when the line entered the page's document (its render's commit), and the
//     same from the line's arrival at the program (the receive time the session stamps on it,
//     which its transcript line carries): the server hands a line to the crowd's members one
//     by one, the program's connection last, and that relay is no part of the program's latency;
//   - the page's script per snapshot: the task that delivers it (the shell's script hands the
//     text to the page, which reads it, adopts it and, when a draw is due, renders), the read
//     from that task's start to the page's "received" mark, from "received" to the "committed"
//     mark of the same revision, and from the task's start to that commit; and the snapshots,
//     commits and acknowledgements a second (the session sends the next snapshot only on an
//     acknowledgement, so snapshots a second are also those it sent).
// CURSOR_BLINK=0 gives the program and the floor a desktop that keeps the caret steady.
// ACCELERATION, when set (a comma-separated list of values for QUORVEL_ACCELERATION), measures
// every scenario once per value, the floor with the same value; unset, the program's own choice.
// The ratio per render is (program CPU / its paints) over (floor CPU / the floor's paints), a
// paint being a repaint of the window seen through DAMAGE, the same instrument for both (a busy
// machine makes either paint less often than asked); machines differ and this one is shared, so
// the ratio in one run is the figure that holds.
// The ratio to the floor with the road compares the program with a bare view doing both halves of
// its work: the renders and the snapshots' messages.
// Prints one table per run and the detail tables after it, with the load average; it never fails
// on the figures.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import {
  APP_ID,
  launchQuorvel,
  ROOT,
  tempDir,
  waitFor,
  withTimeout,
} from "../tests/e2e/lib/harness.mjs";
import {
  fillTranscripts,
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
  flood,
  floodText,
  invoke,
  joinChannels,
  PHRASES,
  processesOf,
  readRoles,
  readThreads,
  rosterOf,
  sleep,
  watchDamage,
  windowsOf,
  withCrowd,
} from "./crowd.mjs";
import { helperOf, startFloor, writeGtkSettings } from "./floor.mjs";

const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
const DAMAGE_WATCH = helperOf(program, "damage_watch");

const CHANNELS = setting("CHANNELS", 20);
const LINES = setting("LINES", 200);
const BLINK_SECONDS = setting("BLINK_SECONDS", Math.max(1, BLINK_TIMEOUT - 4));
const PROBES = setting("PROBES", 5);
const QUIET_MS = setting("QUIET_MS", 2000);
const SMALL = { width: setting("WIDTH", 1000), height: setting("HEIGHT", 700) };
const LARGE = { width: setting("LARGE_WIDTH", 1400), height: setting("LARGE_HEIGHT", 900) };
const POLICIES = process.env.ACCELERATION ? process.env.ACCELERATION.split(",") : [undefined];
const NICKNAME = "bencher";
// The page's defaults, from the one description of the preferences that both sides read.
const PREFERENCES = JSON.parse(await fs.readFile(path.join(ROOT, "manifest/preferences.json"), "utf8")).Preferences;
const DEFAULT_PREFERENCES = Object.fromEntries(PREFERENCES.order.map((key) => [key, PREFERENCES.fields[key].default]));
const CROWD = "#crowd";
// Threads listed per measured client in the table of the busiest threads.
const THREADS_SHOWN = 6;
// Names drawn in each of the floor's member columns: more than a column shows.
const FLOOR_MEMBERS = 60;

const sizeText = (size) => `${size.width}x${size.height}`;
const SCENARIOS = {
  idle: { text: `idle, ${MEMBERS} members`, size: SMALL, seconds: IDLE_SECONDS },
  // Measured once the caret has stopped blinking, BLINK_TIMEOUT seconds after the last input
  // (the focus that the watcher gives the window); the floor's caret blinks on.
  caret: {
    text: "idle, input focused",
    size: SMALL,
    seconds: IDLE_SECONDS,
    caret: true,
    settle: Math.max(SETTLE_SECONDS, BLINK_TIMEOUT + 2),
  },
  "quiet-lines": {
    text: `input focused, a line every ${LINE_EVERY} s`,
    size: SMALL,
    seconds: QUIET_SECONDS,
    caret: true,
    settle: Math.max(SETTLE_SECONDS, BLINK_TIMEOUT + 2),
    lines: LINE_EVERY,
  },
  "quiet-one": {
    text: `input focused, a line, ${QUIET_SECONDS} s silence`,
    size: SMALL,
    seconds: QUIET_SECONDS + 1,
    caret: true,
    settle: Math.max(SETTLE_SECONDS, BLINK_TIMEOUT + 2),
    lines: Infinity,
  },
  blink: {
    text: "input clicked, caret blinking",
    size: SMALL,
    seconds: BLINK_SECONDS,
    caret: true,
    click: true,
    settle: 1,
    trace: true,
  },
  busy: { text: `busy, ${RATE} lines/s`, size: SMALL, seconds: BUSY_SECONDS, phrase: PHRASES.ascii },
  "busy-mixed": { text: "busy, accented + CJK", size: SMALL, seconds: BUSY_SECONDS, phrase: PHRASES.mixed },
  "busy-large": { text: `busy, ${RATE} lines/s`, size: LARGE, seconds: BUSY_SECONDS, phrase: PHRASES.ascii },
  tiled: {
    text: `tiled, ${CHANNELS} ch x ${LINES}, 6 shown`,
    size: LARGE,
    seconds: BUSY_SECONDS,
    phrase: PHRASES.ascii,
    tiled: true,
  },
};
const chosen = (process.env.SCENARIOS ?? Object.keys(SCENARIOS).join(",")).split(",");
for (const name of chosen) {
  if (!(name in SCENARIOS)) throw new Error(`unknown scenario ${name}; known: ${Object.keys(SCENARIOS).join(", ")}`);
}

const log = (text) => process.stderr.write(`cpu bench: ${text}\n`);

/** CPU seconds per second of each role, and resident memory at the end, over `seconds`. */
async function measure(roles, seconds) {
  const threadsBefore = await readThreads(roles);
  const before = await readRoles(roles);
  const began = Date.now();
  await sleep(seconds * 1000);
  const after = await readRoles(roles);
  const ended = Date.now();
  const threadsAfter = await readThreads(roles);
  const elapsed = (ended - began) / 1000;
  const figures = { began, ended, elapsed };
  for (const role of Object.keys(roles)) {
    figures[role] = { share: (after[role].cpu - before[role].cpu) / elapsed, rssKiB: after[role].rss * 1024 };
  }
  figures.threads = busiest(threadsBefore, threadsAfter, elapsed);
  return figures;
}

/** The busiest threads, by name: where a process's CPU goes (threads that ended are not seen). */
const busiest = (threadsBefore, threadsAfter, elapsed) =>
  [...threadsAfter]
    .map(([name, cpu]) => ({ name, share: (cpu - (threadsBefore.get(name) ?? 0)) / elapsed }))
    .sort((a, b) => b.share - a.share)
    .slice(0, THREADS_SHOWN);

/** CPU nanoseconds of each thread of process `pid` by thread id, with its name (schedstat). */
async function threadTimes(pid) {
  const threads = new Map();
  const tasks = await fs.readdir(`/proc/${pid}/task`).catch(() => []);
  for (const tid of tasks) {
    const dir = `/proc/${pid}/task/${tid}`;
    const [stat, comm] = await Promise.all([
      fs.readFile(`${dir}/schedstat`, "utf8").catch(() => undefined),
      fs.readFile(`${dir}/comm`, "utf8").catch(() => undefined),
    ]);
    if (stat !== undefined && comm !== undefined) threads.set(`${pid}/${tid}`, { name: comm.trim(), ns: Number(stat.split(" ")[0]) });
  }
  return threads;
}

/** Every thread of each role's processes: role -> thread -> { name, ns }. */
async function rolesThreads(roles) {
  const out = {};
  for (const [role, pids] of Object.entries(roles)) {
    out[role] = new Map();
    for (const pid of pids) for (const [key, value] of await threadTimes(pid)) out[role].set(key, value);
  }
  return out;
}

/**
 * `measure` with a trace: each second's CPU share of each role and its busiest threads, from the
 * threads' own clocks (finer than the processes' ticks); `lineAt(second)` runs at the start of
 * each second and says whether it sent a line.
 */
async function measureTraced(roles, seconds, lineAt) {
  const threadsBefore = await readThreads(roles);
  const before = await readRoles(roles);
  const began = Date.now();
  const trace = [];
  let last = await rolesThreads(roles);
  let lastAt = performance.now();
  for (let second = 0; second < seconds; second += 1) {
    const line = lineAt(second);
    const start = began + second * 1000;
    await sleep(Math.max(0, began + (second + 1) * 1000 - Date.now()));
    const now = await rolesThreads(roles);
    const at = performance.now();
    const span = (at - lastAt) / 1000;
    const shares = {};
    const threads = [];
    for (const role of Object.keys(roles)) {
      let ns = 0;
      for (const [key, thread] of now[role]) {
        const spent = thread.ns - (last[role].get(key)?.ns ?? 0);
        ns += spent;
        if (spent > 0) threads.push({ name: `${role}:${thread.name}`, share: spent / 1e9 / span });
      }
      shares[role] = ns / 1e9 / span;
    }
    threads.sort((a, b) => b.share - a.share);
    trace.push({ second, line, start, end: start + 1000, shares, threads: threads.slice(0, 4) });
    last = now;
    lastAt = at;
  }
  const after = await readRoles(roles);
  const ended = Date.now();
  const threadsAfter = await readThreads(roles);
  const elapsed = (ended - began) / 1000;
  const figures = { began, ended, elapsed, trace };
  for (const role of Object.keys(roles)) {
    figures[role] = { share: (after[role].cpu - before[role].cpu) / elapsed, rssKiB: after[role].rss * 1024 };
  }
  figures.threads = busiest(threadsBefore, threadsAfter, elapsed);
  return figures;
}

// What the benchmark keeps in the page: the page's own marks (it places them while the harness's
// entry is in its timeline), the cost of each snapshot's delivery, the times of its
// acknowledgements, and when each flood line first entered the watched transcript. Installed once
// per program.
function installProbe() {
  if (window.__bench) return;
  const bench = { marks: [], deliveries: [], acks: [], seen: {}, arrived: {}, observer: undefined };
  window.__bench = bench;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (entry.name.startsWith("quorvel:") && entry.name !== "quorvel:benchmark") {
        bench.marks.push({ name: entry.name, detail: entry.detail, time: entry.startTime });
      }
    }
  }).observe({ type: "mark" });
  performance.mark("quorvel:benchmark");
  // The shell's script hands each message's text to its channel's _receive, in the task that
  // delivers it; a snapshot's text shows its revision.
  const prototype = window.__QUORVEL__.Channel.prototype;
  const receive = prototype._receive;
  prototype._receive = function (text) {
    const began = performance.now();
    receive.call(this, text);
    const revision = /[{,]"revision":(\d+)[,}]/.exec(text);
    if (revision) {
      bench.deliveries.push({ began, ms: performance.now() - began, chars: text.length, revision: Number(revision[1]) });
    }
  };
  // Every command leaves as one JSON text posted on the shell's IPC scheme, through the page's
  // fetch as it stands when the call is made.
  const post = window.fetch;
  window.fetch = function (uri, init) {
    if (String(uri).startsWith("quorvel-ipc:") && String(init?.body).includes('"cmd":"acknowledge"')) {
      bench.acks.push(performance.now());
    }
    return post.call(this, uri, init);
  };
}

function watchLines(selector) {
  const bench = window.__bench;
  bench.observer?.disconnect();
  bench.seen = {};
  bench.arrived = {};
  const pattern = /flood line (\d+):/g;
  // A line's receive time, which its time element carries to the millisecond: the session's wall
  // clock when the line arrived, the machine's clock that this process reads too.
  const arrival = (node) => {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const lines = node.matches(".line") ? [node] : node.querySelectorAll(".line");
    for (const line of lines) {
      const number = /flood line (\d+):/.exec(line.textContent ?? "")?.[1];
      const stamp = Date.parse(line.querySelector("time")?.dateTime ?? "");
      if (number !== undefined && !Number.isNaN(stamp)) bench.arrived[number] ??= stamp;
    }
  };
  bench.observer = new MutationObserver((records) => {
    const at = performance.timeOrigin + performance.now();
    for (const record of records) {
      for (const node of record.addedNodes) {
        for (const match of (node.textContent ?? "").matchAll(pattern)) bench.seen[match[1]] ??= at;
        arrival(node);
      }
    }
  });
  bench.observer.observe(document.querySelector(selector), { childList: true, subtree: true });
}

function takeProbe() {
  const bench = window.__bench;
  const taken = {
    marks: bench.marks,
    deliveries: bench.deliveries,
    acks: bench.acks,
    seen: bench.seen,
    arrived: bench.arrived,
  };
  bench.marks = [];
  bench.deliveries = [];
  if (bench.acks) bench.acks = [];
  bench.seen = {};
  bench.arrived = {};
  return { ...taken, origin: performance.timeOrigin };
}

/**
 * How far the page's clock (its time origin plus now) runs ahead of this process's: from the
 * quickest of a few round trips, which bounds the error by half of it. A round trip that carries
 * much back is slow on its way home, so the figures are never read in the same call.
 */
async function clockOffset(quorvel) {
  let best = { trip: Infinity, offset: 0 };
  for (let i = 0; i < 5; i += 1) {
    const before = Date.now();
    const now = await quorvel.evaluate(() => performance.timeOrigin + performance.now());
    const after = Date.now();
    if (after - before < best.trip) best = { trip: after - before, offset: now - (before + after) / 2 };
  }
  return best.offset;
}

/**
 * The page's figures since the last take, with its clock brought to this process's: `at` on
 * marks and deliveries, and the times in `seen`, are milliseconds since the epoch here.
 */
async function take(quorvel) {
  const taken = await quorvel.evaluate(takeProbe);
  const offset = await clockOffset(quorvel);
  const here = (time) => taken.origin + time - offset;
  return {
    marks: taken.marks.map((mark) => ({ ...mark, at: here(mark.time) })),
    deliveries: taken.deliveries.map((entry) => ({ ...entry, at: here(entry.began) })),
    acks: taken.acks?.map(here) ?? null,
    seen: Object.fromEntries(Object.entries(taken.seen).map(([n, at]) => [n, at - offset])),
    arrived: taken.arrived,
  };
}

// The regions of the program's window, in its coordinates (the view fills the window), around
// the window of view `id`.
function regionsOf(id) {
  const box = (element) => {
    const r = element.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  };
  const all = (selector) =>
    [...document.querySelectorAll(selector)].map(box).filter((rect) => rect.w > 0 && rect.h > 0);
  const panel = `#panel-${id}`;
  return {
    transcript: all(`${panel} .transcript`),
    members: all(`${panel} aside`),
    header: [...all(`${panel} .child-title`), ...all(`${panel} .topic-bar`)],
    input: all(`${panel} .composer`),
    "other windows": all(`section[data-view-id]:not(${panel})`),
    tabs: all(".switchbar"),
    navigator: all(".channel-navigator"),
    status: all(".statusbar"),
    menus: [...all(".menubar"), ...all(".toolbar")],
  };
}
// The names of regionsOf's regions, in the order the tables show them; "other" is the rest.
const REGIONS = ["transcript", "members", "header", "input", "other windows", "tabs", "navigator", "status", "menus"];

const overlap = (a, b) =>
  Math.max(0, Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x)) *
  Math.max(0, Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y));

// Reports closer together than this belong to one paint.
const PAINT_GAP_MS = 8;

/** Repainted pixels a second in all and by region, and paints a second, over `seconds`. */
function repaint(events, regions, seconds) {
  const byRegion = Object.fromEntries([...REGIONS, "other"].map((name) => [name, 0]));
  let total = 0;
  let paints = 0;
  let last = -Infinity;
  for (const event of events) {
    const area = event.w * event.h;
    total += area;
    let inside = 0;
    for (const name of REGIONS) {
      for (const rect of regions?.[name] ?? []) {
        const shared = overlap(event, rect);
        byRegion[name] += shared;
        inside += shared;
      }
    }
    byRegion.other += Math.max(0, area - inside);
    if (event.t - last > PAINT_GAP_MS) paints += 1;
    last = event.t;
  }
  for (const name of Object.keys(byRegion)) byRegion[name] /= seconds;
  return { total: total / seconds, byRegion, paints: paints / seconds };
}

/** The times of the repaints that touch any of `rects`, in order. */
const paintsIn = (events, rects) =>
  events.filter((event) => rects.some((rect) => overlap(event, rect) > 0)).map((event) => event.t);

/**
 * Each line's latency: from its sending to the first repaint of the transcript after it entered
 * the page. A line that never entered it, or was never painted after, counts as missing. Beside
 * it, the same from the line's arrival at the program (its receive stamp, in `arrived`): the
 * server relays a line to every member of the crowd one by one, the program often last, which
 * takes the server tens of ms and is none of the program's doing.
 */
function lineLatencies(numbers, sent, seen, paints, arrived = {}) {
  const lines = [];
  const fromArrival = [];
  let missing = 0;
  for (const n of numbers) {
    const entered = seen[n];
    const from = Math.max(entered ?? Infinity, sent.get(n));
    const painted = paints.find((t) => t >= from);
    if (entered === undefined || painted === undefined) missing += 1;
    else {
      lines.push({ latency: painted - sent.get(n), entered: entered - sent.get(n) });
      if (arrived[n] !== undefined) fromArrival.push(painted - arrived[n]);
    }
  }
  fromArrival.sort((a, b) => a - b);
  lines.sort((a, b) => a.latency - b.latency);
  // `entered`: when the line reached the page's document, in the order of `latencies`; the rest
  // of each latency is the page's style, layout and paint.
  return {
    latencies: lines.map((line) => line.latency),
    entered: lines.map((line) => line.entered),
    fromArrival,
    missing,
  };
}

const percentile = (sorted, p) =>
  sorted.length === 0 ? NaN : sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
const mean = (values) => (values.length === 0 ? NaN : values.reduce((a, b) => a + b, 0) / values.length);

/**
 * Script per snapshot between `from` and `to`: the delivery task, its read (to the received
 * mark), received to committed, and the delivery's start to committed, by revision.
 */
function scriptCost(taken, from, to) {
  const within = (entry) => entry.at >= from && entry.at <= to;
  const deliveries = taken.deliveries.filter(within);
  const received = new Map();
  const committed = new Map();
  for (const mark of taken.marks.filter(within)) {
    const into = mark.name === "quorvel:received" ? received : mark.name === "quorvel:committed" ? committed : undefined;
    if (into && !into.has(mark.detail)) into.set(mark.detail, mark.time);
  }
  const rendered = [];
  for (const [revision, time] of committed) {
    if (received.has(revision)) rendered.push(time - received.get(revision));
  }
  const throughCommit = [];
  const read = [];
  for (const entry of deliveries) {
    if (committed.has(entry.revision)) throughCommit.push(committed.get(entry.revision) - entry.began);
    if (received.get(entry.revision) >= entry.began) read.push(received.get(entry.revision) - entry.began);
  }
  const sorted = (values) => [...values].sort((a, b) => a - b);
  return {
    snapshots: deliveries.length,
    commits: committed.size,
    acks: taken.acks ? taken.acks.filter((at) => at >= from && at <= to).length : null,
    chars: mean(deliveries.map((entry) => entry.chars)),
    delivery: sorted(deliveries.map((entry) => entry.ms)),
    read: sorted(read),
    rendered: sorted(rendered),
    throughCommit: sorted(throughCommit),
  };
}

async function measureFloor(display, policy, size, work, seconds, messages = 0) {
  const floor = await startFloor({ program, display, policy, size, work, messages });
  let damage;
  try {
    damage = await watchDamage(DAMAGE_WATCH, floor.child.pid, display);
    await sleep(SETTLE_SECONDS * 1000);
    const roles = await processesOf(floor.child.pid);
    const figures = await measure(roles, seconds);
    const share = figures.native.share + figures.web.share + figures.network.share;
    const events = damage.since(figures.began).filter((event) => event.t <= figures.ended);
    return {
      share,
      renders: work.renders,
      messages,
      repaint: repaint(events, undefined, figures.elapsed),
      threads: figures.threads,
    };
  } finally {
    await damage?.stop();
    await floor.stop();
  }
}

/** A 3 x 2 grid of `tiled` windows in a workspace of `size`; every other view minimized. */
function tiledPreferences(size, tiled, others) {
  const cols = 3;
  const rows = 2;
  const width = Math.floor(size.width / cols);
  const height = Math.floor(size.height / rows);
  const layouts = tiled.map((key, i) => ({
    key,
    x: (i % cols) * width,
    y: Math.floor(i / cols) * height,
    width,
    height,
    mode: "normal",
  }));
  for (const key of others) layouts.push({ key, x: 0, y: 0, width: 400, height: 300, mode: "minimized" });
  return { ...DEFAULT_PREFERENCES, arrangement: "floating", layouts };
}

const resize = (quorvel, size) =>
  invoke(quorvel, "window_action", { request: { action: "resize", ...size } });

async function launch(xvfb, ircd, policy, home) {
  const quorvel = await launchQuorvel({
    display: xvfb.display,
    ircd,
    program,
    home,
    env: { QUORVEL_ACCELERATION: policy },
  });
  await quorvel.evaluate(installProbe);
  return quorvel;
}

const workspaceSize = (quorvel) =>
  quorvel.evaluate(() => {
    const workspace = document.querySelector(".workspace");
    return { width: workspace.clientWidth, height: workspace.clientHeight };
  });

// Flood lines are numbered across the run, so that a number names one line of one scenario.
let nextLine = 0;

/**
 * One scenario of the program, then the floor doing the same: `context` holds the program, the
 * crowd's view id, the senders and the X server's pid and display. Each has a watcher of its own,
 * which gives its window the keyboard focus (the floor's took it).
 */
async function runScenario(name, context, policy) {
  const scenario = SCENARIOS[name];
  const { quorvel, id, senders, xPid, display } = context;
  log(`${name}: ${scenario.text} at ${sizeText(scenario.size)}`);
  const panel = `#panel-${id}`;
  await quorvel.evaluate(
    (selector, caret) => {
      if (caret) document.querySelector(selector).focus();
      else document.activeElement?.blur();
    },
    `${panel} .composer input`,
    scenario.caret === true,
  );
  await quorvel.evaluate(watchLines, `${panel} .transcript`);
  const damage = await watchDamage(DAMAGE_WATCH, quorvel.child.pid, display);
  // A click is input to the shell, which lets the caret blink again until the blink timeout.
  if (scenario.click) await quorvel.driver.findElement({ css: `${panel} .composer input` }).click();

  const sent = new Map();
  let done = false;
  const first = nextLine;
  const running = scenario.phrase
    ? flood(senders, CROWD, RATE, 3600, () => done, { first, phrase: scenario.phrase, sent })
    : Promise.resolve();
  let figures;
  let regions;
  let quiet = { latencies: [], entered: [], fromArrival: [], missing: 0 };
  try {
    await sleep((scenario.settle ?? SETTLE_SECONDS) * 1000);
    const roles = await processesOf(quorvel.child.pid);
    if (roles.web.length === 0) throw new Error("no web process found");
    regions = await quorvel.evaluate(regionsOf, id);
    damage.forget(Date.now());
    await take(quorvel);
    log(`${name}: measuring ${scenario.seconds} s`);
    const measured = { ...roles, x: xPid === undefined ? [] : [xPid] };
    if (scenario.lines === undefined && !scenario.trace) {
      figures = await measure(measured, scenario.seconds);
    } else {
      // A member says a line at the first second and every `lines` seconds after it.
      const lineAt = (second) => {
        if (scenario.lines === undefined || second % scenario.lines !== 0) return false;
        senders[0].send(`PRIVMSG ${CROWD} :a quiet line ${second}`);
        return true;
      };
      figures = await measureTraced(measured, scenario.seconds, lineAt);
    }
  } catch (error) {
    await damage.stop();
    throw error;
  } finally {
    done = true;
    await running;
  }
  nextLine = first + sent.size;
  // After the flood: single lines, each after a quiet spell.
  const probes = [];
  if (scenario.phrase) {
    for (let i = 0; i < PROBES; i += 1) {
      await sleep(QUIET_MS);
      const n = nextLine++;
      probes.push(n);
      sent.set(n, Date.now());
      senders[0].send(`PRIVMSG ${CROWD} :${floodText(n, scenario.phrase)}`);
    }
    await sleep(QUIET_MS);
  }
  const taken = await take(quorvel);
  const events = damage.since(figures.began);
  await damage.stop();
  const inWindow = events.filter((event) => event.t <= figures.ended);
  for (const second of figures.trace ?? []) {
    const within = inWindow.filter((event) => event.t >= second.start && event.t < second.end);
    second.repaint = repaint(within, regions, 1);
  }
  const transcriptPaints = paintsIn(events, regions.transcript);
  const floodNumbers = [...sent].filter(([n, t]) => !probes.includes(n) && t >= figures.began && t <= figures.ended);
  const underFlood = lineLatencies(
    floodNumbers.map(([n]) => n),
    sent,
    taken.seen,
    transcriptPaints,
    taken.arrived,
  );
  if (probes.length > 0) quiet = lineLatencies(probes, sent, taken.seen, transcriptPaints, taken.arrived);
  const script = scriptCost(taken, figures.began, figures.ended);
  const renders = script.commits / figures.elapsed;
  const row = {
    name,
    policy,
    program: figures,
    renders,
    repaint: repaint(inWindow, regions, figures.elapsed),
    underFlood,
    quiet,
    script,
  };

  // The floor: the same frame and lines, in as many renders a second as the program made; under
  // a flood, again with as many messages a second on the road of the snapshots as the program
  // received, which a bare view pays for whatever its page does with them.
  const floorRenders = scenario.phrase ? Math.min(RATE, Math.max(1, renders)) : 0;
  const work = {
    lines: floorRenders > 0 ? RATE : 0,
    renders: Number(floorRenders.toFixed(2)),
    panes: scenario.tiled ? 6 : 1,
    fill: 200,
    members: FLOOR_MEMBERS,
    caret: scenario.caret ? 1 : 0,
    phrase: scenario.phrase ?? PHRASES.ascii,
  };
  row.floor = await measureFloor(display, policy, scenario.size, work, scenario.seconds);
  const messages = script.snapshots / figures.elapsed;
  if (scenario.phrase && messages > 0) {
    row.floorRoad = await measureFloor(display, policy, scenario.size, work, scenario.seconds, messages);
  }
  log(`${name}: ${summary(row)}`);
  return row;
}

/** The scenarios in one channel, then the workspace's size in the large window. */
async function oneChannel(xvfb, ircd, policy, senders, xPid, rows) {
  const home = await tempDir("cpu-bench");
  await writeGtkSettings(path.join(home, "config"));
  const quorvel = await launch(xvfb, ircd, policy, home);
  try {
    await resize(quorvel, SMALL);
    await joinChannels(quorvel, NICKNAME, [CROWD]);
    const ids = await waitFor(() => windowsOf(quorvel, [CROWD]), 60_000, "the channel window");
    await rosterOf(quorvel, ids[CROWD], MEMBERS + 1);
    // Joined from the Status window, the channel's window opens behind it: bring it to the front.
    await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), ids[CROWD]);
    const context = { quorvel, id: ids[CROWD], senders, xPid, display: xvfb.display };
    for (const name of ["idle", "caret", "quiet-lines", "quiet-one", "blink", "busy", "busy-mixed", "busy-large"]) {
      if (!chosen.includes(name)) continue;
      await resize(quorvel, SCENARIOS[name].size);
      rows.push(await runScenario(name, context, policy));
    }
    await resize(quorvel, LARGE);
    await sleep(1000);
    return await workspaceSize(quorvel);
  } finally {
    await quorvel.stop();
    await fs.rm(home, { recursive: true, force: true });
  }
}

async function tiled(xvfb, ircd, policy, senders, xPid, size, rows) {
  const rooms = Array.from({ length: CHANNELS - 1 }, (_, i) => `#room${String(i + 1).padStart(2, "0")}`);
  const channels = [CROWD, ...rooms];
  const shown = channels.slice(0, 6).map((name) => `channel:${name}`);
  const hidden = ["status:status", ...channels.slice(6).map((name) => `channel:${name}`)];
  const home = await tempDir("cpu-bench");
  const profile = path.join(home, "data", APP_ID, "profiles", "default");
  await fs.mkdir(profile, { recursive: true });
  await fs.writeFile(path.join(profile, "preferences.json"), JSON.stringify(tiledPreferences(size, shown, hidden)));
  await writeGtkSettings(path.join(home, "config"));
  const quorvel = await launch(xvfb, ircd, policy, home);
  try {
    await resize(quorvel, SCENARIOS.tiled.size);
    await joinChannels(quorvel, NICKNAME, channels);
    const ids = await waitFor(() => windowsOf(quorvel, channels), 60_000, "every channel window");
    await rosterOf(quorvel, ids[CROWD], MEMBERS + 1);
    log(`filling ${channels.length} transcripts with ${LINES} lines`);
    await fillTranscripts(quorvel, ids, LINES, log, 1_200_000);
    await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), ids[CROWD]);
    const context = { quorvel, id: ids[CROWD], senders, xPid, display: xvfb.display };
    rows.push(await runScenario("tiled", context, policy));
  } finally {
    await quorvel.stop();
    await fs.rm(home, { recursive: true, force: true });
  }
}

const pct = (share) => `${(share * 100).toFixed(1)} %`;
const ms = (value) => (Number.isNaN(value) ? "-" : `${value.toFixed(1)}`);
const megapixels = (value) =>
  value >= 1e5 ? `${(value / 1e6).toFixed(2)} M` : value > 0 ? `${(value / 1e3).toFixed(1)} k` : "0";
const programShare = (row) => row.program.native.share + row.program.web.share + row.program.network.share;

/**
 * Program CPU per paint over the floor's (`floor`, the render-only floor unless another is
 * given); for a scenario without renders, CPU over CPU.
 */
function ratio(row, floor = row.floor) {
  if (floor === undefined) return "-";
  const total = programShare(row);
  const paints = row.repaint.paints;
  const floorPaints = floor.repaint.paints;
  if (floor.renders > 0 && paints > 0 && floorPaints > 0) {
    return `${(total / paints / (floor.share / floorPaints)).toFixed(2)}x`;
  }
  return floor.share > 0 ? `CPU ${(total / floor.share).toFixed(1)}x` : "-";
}

function latencyText(row) {
  const flood = row.underFlood.latencies;
  if (flood.length === 0 && row.quiet.latencies.length === 0) return "-";
  const arrival = row.quiet.fromArrival.at(-1);
  return (
    `${ms(percentile(flood, 95))} ms; quiet ${ms(row.quiet.latencies.at(-1) ?? NaN)} ms` +
    (arrival === undefined ? "" : ` (${ms(arrival)} ms from arrival)`)
  );
}

function summary(row) {
  const p = row.program;
  return (
    `program ${pct(programShare(row))} (${pct(p.native.share)} / ${pct(p.web.share)} / ${pct(p.network.share)}), ` +
    `floor ${pct(row.floor.share)}, ratio ${ratio(row)}, ` +
    (row.floorRoad ? `floor with the road ${pct(row.floorRoad.share)}, ratio ${ratio(row, row.floorRoad)}, ` : "") +
    `${row.renders.toFixed(1)} renders/s, ` +
    `${megapixels(row.repaint.total)} px/s, latency ${latencyText(row)}`
  );
}

const label = (row) => `${SCENARIOS[row.name].text}, ${sizeText(SCENARIOS[row.name].size)}`;
const policyText = (row) => row.policy ?? "default";

function table(header, lines) {
  console.log(`| ${header.join(" | ")} |`);
  console.log(`|${header.map(() => "---").join("|")}|`);
  for (const line of lines) console.log(`| ${line.join(" | ")} |`);
  console.log("");
}

const traceShare = (second) => second.shares.native + second.shares.web + second.shares.network;

/** A quiet scenario second by second, and its figure once each line's first second is over. */
function printTrace(row) {
  const trace = row.program.trace;
  console.log(`Per second, ${label(row)}, ${policyText(row)} (floor, its caret blinking: ${pct(row.floor.share)}):`);
  table(
    ["s", "line", "program (native / web / network)", "X server", "repainted px (input)", "busiest threads"],
    trace.map((second) => [
      String(second.second),
      second.line ? "yes" : "",
      `${(traceShare(second) * 100).toFixed(2)} % (${["native", "web", "network"].map((role) => (second.shares[role] * 100).toFixed(2)).join(" / ")})`,
      `${(second.shares.x * 100).toFixed(2)} %`,
      `${megapixels(second.repaint.total)} (${megapixels(second.repaint.byRegion.input)})`,
      second.threads.map((thread) => `${thread.name} ${(thread.share * 100).toFixed(2)}`).join(", "),
    ]),
  );
  const later = trace.filter((second) => !second.line);
  const shares = later.map(traceShare);
  console.log(
    `The seconds other than a line's first: mean ${(mean(shares) * 100).toFixed(2)} %, ` +
      `max ${(Math.max(...shares) * 100).toFixed(2)} % of a core (program, all processes)`,
  );
  console.log("");
}

function printTables(rows) {
  const load = os.loadavg().map((value) => value.toFixed(2)).join(", ");
  console.log(`program: ${program}`);
  console.log(
    `CPU as a share of one core; busy ${BUSY_SECONDS} s, idle ${IDLE_SECONDS} s after ${SETTLE_SECONDS} s; ` +
      `${MEMBERS} members; ${RATE} lines/s from ${SENDERS} senders; load average (1, 5, 15 min) at the end: ${load}`,
  );
  console.log("");
  table(
    [
      "scenario",
      "policy",
      "program CPU (native / web / network)",
      "floor CPU",
      "ratio per render",
      "floor CPU with the road (messages/s)",
      "ratio per render to it",
      "renders/s (paints/s: program, floor)",
      "repainted px/s (floor)",
      "latency p95; after quiet (max)",
    ],
    rows.map((row) => [
      label(row),
      policyText(row),
      `${pct(programShare(row))} (${pct(row.program.native.share)} / ${pct(row.program.web.share)} / ${pct(row.program.network.share)})`,
      pct(row.floor.share),
      ratio(row),
      row.floorRoad ? `${pct(row.floorRoad.share)} (${row.floorRoad.messages.toFixed(1)})` : "-",
      ratio(row, row.floorRoad),
      `${row.renders.toFixed(1)} (${row.repaint.paints.toFixed(1)}, ${row.floor.repaint.paints.toFixed(1)})`,
      `${megapixels(row.repaint.total)} (${megapixels(row.floor.repaint.total)})`,
      latencyText(row),
    ]),
  );
  console.log("Repainted pixels a second by region of the program's window:");
  table(
    ["scenario", "policy", ...REGIONS, "other"],
    rows.map((row) => [
      label(row),
      policyText(row),
      ...[...REGIONS, "other"].map((name) => megapixels(row.repaint.byRegion[name])),
    ]),
  );
  console.log("Latency from a line's sending to its paint, ms (under the flood; after a quiet spell):");
  table(
    [
      "scenario",
      "policy",
      "lines",
      "p50",
      "p95",
      "max",
      "missing",
      "after quiet: each line",
      "of which to the document",
      "from arrival: p95",
      "from arrival, after quiet: each line",
    ],
    rows
      .filter((row) => SCENARIOS[row.name].phrase)
      .map((row) => {
        const flood = row.underFlood.latencies;
        return [
          label(row),
          policyText(row),
          String(flood.length),
          ms(percentile(flood, 50)),
          ms(percentile(flood, 95)),
          ms(flood.at(-1) ?? NaN),
          String(row.underFlood.missing + row.quiet.missing),
          row.quiet.latencies.map((value) => value.toFixed(0)).join(", ") || "-",
          row.quiet.entered.map((value) => value.toFixed(0)).join(", ") || "-",
          ms(percentile(row.underFlood.fromArrival, 95)),
          row.quiet.fromArrival.map((value) => value.toFixed(0)).join(", ") || "-",
        ];
      }),
  );
  console.log("The page's script per snapshot, ms (p50 / mean / p95; the page's clock counts whole ms):");
  table(
    [
      "scenario",
      "policy",
      "snapshots/s",
      "commits/s",
      "acks/s",
      "snapshot chars",
      "delivery task",
      "read",
      "received -> committed",
      "delivery -> committed",
    ],
    rows.map((row) => {
      const s = row.script;
      const both = (values) =>
        `${ms(percentile(values, 50))} / ${ms(mean(values))} / ${ms(percentile(values, 95))}`;
      return [
        label(row),
        policyText(row),
        (s.snapshots / row.program.elapsed).toFixed(1),
        (s.commits / row.program.elapsed).toFixed(1),
        s.acks === null ? "-" : (s.acks / row.program.elapsed).toFixed(1),
        Number.isNaN(s.chars) ? "-" : s.chars.toFixed(0),
        both(s.delivery),
        both(s.read),
        both(s.rendered),
        both(s.throughCommit),
      ];
    }),
  );
  console.log("The busiest threads of each process (role and thread name, share of a core):");
  const threadText = (threads) => threads.map((thread) => `${thread.name} ${pct(thread.share)}`).join("; ");
  table(
    ["scenario", "policy", "program", "floor"],
    rows.map((row) => [label(row), policyText(row), threadText(row.program.threads), threadText(row.floor.threads)]),
  );
  for (const row of rows.filter((each) => each.program.trace)) printTrace(row);
  console.log("The X server (the display's share, not the program's) and resident memory:");
  table(
    ["scenario", "policy", "X server CPU", "RSS MiB native / web / network"],
    rows.map((row) => [
      label(row),
      policyText(row),
      pct(row.program.x.share),
      ["native", "web", "network"].map((role) => (row.program[role].rssKiB / 1024).toFixed(0)).join(" / "),
    ]),
  );
}

const rows = [];
try {
  const stage = { sizes: [SMALL, LARGE], count: MEMBERS, channel: CROWD, log };
  await withCrowd(stage, async ({ xvfb, ircd, members, xPid }) => {
    const senders = members.slice(0, SENDERS);
    for (const policy of POLICIES) {
      log(`policy ${policy ?? "default"}`);
      const size = await oneChannel(xvfb, ircd, policy, senders, xPid, rows);
      if (chosen.includes("tiled")) await tiled(xvfb, ircd, policy, senders, xPid, size, rows);
    }
  });
} finally {
  if (rows.length > 0) printTables(rows);
}
