// What a user's machine feels while the program sits in a busy channel: CPU seconds per second of
// the native process and of its web and network processes (read from /proc), and their resident
// memory, over a steady window, with the real program against InspIRCd.
//   node bench/cpu_bench.mjs [PROGRAM]
// Its own Xvfb and InspIRCd (TLS for the program, plain loopback for the crowd). The program's
// window is WIDTH x HEIGHT. Scenarios, each measured over WINDOW_SECONDS:
//   idle   connected, in a channel of MEMBERS members, nothing said;
//   flood  RATE lines a second into that channel from SENDERS members (the program's inbound
//          limiter admits 40 a second, 5 from one sender, so nothing is dropped);
//   tiled  the same flood with CHANNELS joined channels of LINES lines each, six windows tiled in
//          the workspace (from saved layouts), the rest minimized.
// ACCELERATION, when set (a comma-separated list of values for QUORVEL_ACCELERATION), measures
// every scenario once per value; unset, the program's own choice. SCENARIOS picks scenarios.
// The X server's share is shown apart: it is the display's, not the program's. snap/s counts the
// snapshots that the page rendered a second; ms/snap is the program's CPU time (all three
// processes) per rendered snapshot, which acknowledgement pacing makes the fairer comparison
// between builds: a cheaper snapshot lets more of them through.
// Prints one table, a row as each is measured, with the 1-minute load average at its end; it
// never fails on the figures.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { APP_ID, launchQuorvel, ROOT, startIrcd, startXvfb, tempDir, waitFor } from "../tests/e2e/lib/harness.mjs";
import {
  fillCrowd,
  fillTranscripts,
  flood,
  invoke,
  joinChannels,
  processesOf,
  processInfo,
  readRoles,
  rosterOf,
  sleep,
  windowsOf,
} from "./crowd.mjs";

const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
const setting = (name, fallback) => Number(process.env[name] ?? fallback);
const MEMBERS = setting("MEMBERS", 1500);
const SENDERS = setting("SENDERS", 10);
const RATE = setting("RATE", 20);
const CHANNELS = setting("CHANNELS", 20);
const LINES = setting("LINES", 200);
const WINDOW_SECONDS = setting("WINDOW_SECONDS", 30);
const SETTLE_SECONDS = setting("SETTLE_SECONDS", 5);
const WIDTH = setting("WIDTH", 1400);
const HEIGHT = setting("HEIGHT", 900);
const SCENARIOS = (process.env.SCENARIOS ?? "idle,flood,tiled").split(",");
const POLICIES = process.env.ACCELERATION ? process.env.ACCELERATION.split(",") : [undefined];
const NICKNAME = "bencher";
const CROWD = "#crowd";

const log = (text) => process.stderr.write(`cpu bench: ${text}\n`);

/** The X server that shows the window: Xvfb started by this process. */
async function xServerPid() {
  for (const entry of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const info = await processInfo(entry);
    if (info && info.ppid === process.pid && info.name === "Xvfb") return Number(entry);
  }
  return undefined;
}

/** CPU seconds per second of each role, and resident memory at the end, over `seconds`. */
async function measure(roles, seconds) {
  const before = await readRoles(roles);
  const began = process.hrtime.bigint();
  await sleep(seconds * 1000);
  const after = await readRoles(roles);
  const elapsed = Number(process.hrtime.bigint() - began) / 1e9;
  const figures = {};
  for (const role of Object.keys(roles)) {
    figures[role] = {
      share: (after[role].cpu - before[role].cpu) / elapsed,
      rssKiB: after[role].rss * 1024,
    };
  }
  return figures;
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
  return {
    version: 1,
    last_nickname: null,
    theme: "classic",
    font_size: 14,
    timestamps: true,
    colored_nicks: true,
    member_width: 182,
    navigator_open: true,
    navigator_width: 280,
    show_members: true,
    arrangement: "floating",
    layouts,
  };
}

async function launch(xvfb, ircd, policy, home) {
  const quorvel = await launchQuorvel({
    display: xvfb.display,
    ircd,
    program,
    home,
    env: { QUORVEL_ACCELERATION: policy },
  });
  await invoke(quorvel, "window_action", { request: { action: "resize", width: WIDTH, height: HEIGHT } });
  return quorvel;
}

// The snapshots that the page rendered: it marks each commit while the harness's entry is in its
// timeline. Under load the page renders fewer (acknowledgement pacing merges the rest), so the
// CPU figures are read with this count.
const commits = (quorvel) =>
  quorvel.evaluate(() => {
    if (window.__benchCommits === undefined) {
      window.__benchCommits = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) {
          if (entry.name === "quorvel:committed") window.__benchCommits += 1;
        }
      }).observe({ type: "mark" });
      performance.mark("quorvel:benchmark");
    }
    return window.__benchCommits;
  });

/** Lets the page settle, then measures the program's processes (and the X server apart). */
async function steady(quorvel, xPid, what) {
  await commits(quorvel);
  await sleep(SETTLE_SECONDS * 1000);
  const roles = await processesOf(quorvel.child.pid);
  if (roles.web.length === 0) throw new Error("no web process found");
  log(`${what}: measuring ${WINDOW_SECONDS} s`);
  const before = await commits(quorvel);
  const figures = await measure({ ...roles, x: xPid === undefined ? [] : [xPid] }, WINDOW_SECONDS);
  figures.snapshots = ((await commits(quorvel)) - before) / WINDOW_SECONDS;
  return figures;
}

/** Measures `body`'s steady window while a flood runs into the crowd for all of it. */
async function underFlood(senders, body) {
  let done = false;
  const running = flood(senders, CROWD, RATE, 3600, () => done);
  try {
    return await body();
  } finally {
    done = true;
    await running;
  }
}

const workspaceSize = (quorvel) =>
  quorvel.evaluate(() => {
    const workspace = document.querySelector(".workspace");
    return { width: workspace.clientWidth, height: workspace.clientHeight };
  });

async function oneChannel(xvfb, ircd, policy, senders, xPid) {
  const quorvel = await launch(xvfb, ircd, policy);
  try {
    await joinChannels(quorvel, NICKNAME, [CROWD]);
    const ids = await waitFor(() => windowsOf(quorvel, [CROWD]), 60_000, "the channel window");
    await rosterOf(quorvel, ids[CROWD], MEMBERS + 1);
    if (SCENARIOS.includes("idle")) printRow({ scenario: "idle", policy, ...(await steady(quorvel, xPid, "idle")) });
    if (SCENARIOS.includes("flood")) {
      const figures = await underFlood(senders, () => steady(quorvel, xPid, "flood"));
      printRow({ scenario: "flood", policy, ...figures });
    }
    return await workspaceSize(quorvel);
  } finally {
    await quorvel.stop();
  }
}

async function tiled(xvfb, ircd, policy, senders, xPid, size) {
  const rooms = Array.from({ length: CHANNELS - 1 }, (_, i) => `#room${String(i + 1).padStart(2, "0")}`);
  const channels = [CROWD, ...rooms];
  const shown = channels.slice(0, 6).map((name) => `channel:${name}`);
  const hidden = ["status:status", ...channels.slice(6).map((name) => `channel:${name}`)];
  const home = await tempDir("cpu-bench");
  const profile = path.join(home, "data", APP_ID, "profiles", "default");
  await fs.mkdir(profile, { recursive: true });
  await fs.writeFile(path.join(profile, "preferences.json"), JSON.stringify(tiledPreferences(size, shown, hidden)));
  const quorvel = await launch(xvfb, ircd, policy, home);
  try {
    await joinChannels(quorvel, NICKNAME, channels);
    const ids = await waitFor(() => windowsOf(quorvel, channels), 60_000, "every channel window");
    await rosterOf(quorvel, ids[CROWD], MEMBERS + 1);
    log(`filling ${channels.length} transcripts with ${LINES} lines`);
    await fillTranscripts(quorvel, ids, LINES, log, 1_200_000);
    await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), ids[CROWD]);
    const figures = await underFlood(senders, () => steady(quorvel, xPid, "tiled"));
    printRow({ scenario: "tiled", policy, ...figures });
  } finally {
    await quorvel.stop();
    await fs.rm(home, { recursive: true, force: true });
  }
}

const pct = (share) => `${(share * 100).toFixed(1)} %`.padStart(8);
const mib = (kib) => `${(kib / 1024).toFixed(0)}`.padStart(5);
const scenarioText = {
  idle: `idle in a ${MEMBERS}-member channel`,
  flood: `${RATE} lines/s from ${SENDERS} senders`,
  tiled: `same, ${CHANNELS} channels x ${LINES} lines, 6 tiled`,
};

function printHeader() {
  console.log(`program: ${program}`);
  console.log(`window ${WIDTH}x${HEIGHT}; steady window ${WINDOW_SECONDS} s; CPU as % of one core`);
  console.log(
    `${"scenario".padEnd(44)} ${"policy".padEnd(8)} ${"native".padStart(8)} ${"web".padStart(8)} ` +
      `${"network".padStart(8)} ${"total".padStart(8)} | ${"X server".padStart(8)} | snap/s | ms/snap | RSS MiB native/web/network | load`,
  );
}

/** One row, printed as soon as it is measured. */
function printRow(row) {
  const total = row.native.share + row.web.share + row.network.share;
  console.log(
    `${scenarioText[row.scenario].padEnd(44)} ${(row.policy ?? "default").padEnd(8)} ` +
      `${pct(row.native.share)} ${pct(row.web.share)} ${pct(row.network.share)} ${pct(total)} | ` +
      `${pct(row.x.share)} | ${row.snapshots.toFixed(1).padStart(6)} | ` +
      `${(row.snapshots > 0 ? ((total * 1000) / row.snapshots).toFixed(1) : "-").padStart(7)} | ` +
      `${mib(row.native.rssKiB)} ${mib(row.web.rssKiB)} ${mib(row.network.rssKiB)}` +
      `                | ${os.loadavg()[0].toFixed(1)}`,
  );
}

const xvfb = await startXvfb({ screen: `${WIDTH + 40}x${HEIGHT + 40}x24` });
process.env.IRCD_MAX_CLIENTS = String(MEMBERS + 100);
// The program fills its transcripts faster than the server's usual command rate allows.
process.env.IRCD_NO_FLOOD_LIMIT = "1";
const ircd = await startIrcd({ plain: true });
let members = [];
try {
  log(`connecting ${MEMBERS} members to ${CROWD}`);
  members = await fillCrowd(ircd.plainPort, MEMBERS, CROWD);
  const senders = members.slice(0, SENDERS);
  const xPid = await xServerPid();
  printHeader();
  for (const policy of POLICIES) {
    log(`policy ${policy ?? "default"}`);
    const size = await oneChannel(xvfb, ircd, policy, senders, xPid);
    if (SCENARIOS.includes("tiled")) await tiled(xvfb, ircd, policy, senders, xPid, size);
  }
} finally {
  for (const member of members) member.close();
  await ircd.stop();
  await xvfb.stop();
}
