// How fast each text field answers a key in a full session: the real program with CHANNELS
// channel windows, two of them with MEMBERS members each, every transcript holding LINES lines.
//   node bench/key_bench.mjs [PROGRAM]
// Its own Xvfb and InspIRCd (TLS for the program, plain loopback for the crowd), the program's
// own compositing policy and its default window size (WIDTH x HEIGHT, 1000x700). For each field
// (FIELDS picks some, comma-separated: navigator, report, composer, join, browse, away, query),
// it opens the field as a user does, gives it the focus and types TEXT with real X keys (xdotool,
// through the X test extension) DELAY_MS apart, then empties it again. Each key is timed from its
// keydown event (the event's own timeStamp, read by a listener that the benchmark installs) to the
// frame after the page handled it: a requestAnimationFrame callback registered in the keydown,
// then a task queued from it, which runs once that frame has been drawn. Printed per field:
//   - p50, p95 and the slowest of those times;
//   - handled: the median time from the key's event to the end of its input event, the page's
//     script (the rest of a key's time is style, layout and paint);
//   - typed: the span from the first key's event to the last's;
//   - shown: from the last key's event to the first frame in which the field held the whole text;
//   - settled: from the last key's event to the last change of the field's surroundings (its
//     dialog, the navigator or the chat window), watched for SETTLE_MS after the last key.
// REPEAT (default 3) types each field that many times, opening it afresh each time: the key
// figures take every key of every run, so that p95 is not one run's second-slowest key; typed,
// shown and settled are the median of the runs.
// DETAIL=1 also logs each key's time in typing order.
// The floor (FLOOR=0 leaves it out): the same keys, typed the same way, into the input line of a
// bare web view (bench/floor_view with bench/floor_page.html) of the same size and compositing
// policy, timed by the same script (bench/key_timer.js). Its rows come first, as field "floor":
// quiet, and under a flood as the page draws one (the lines in 5 renders a second, with one
// message a second per line on the road of the snapshots).
// FLOOD (lines a second, default 20; 0 for none) types every field a second time with a flood
// running in the first crowded channel, the window in front, as a second row.
// Prints figures only; it never fails on them, only on a field it could not measure.
import { execFile } from "node:child_process";
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { launchQuorvel, ROOT, startIrcd, startXvfb, waitFor } from "../tests/e2e/lib/harness.mjs";
import {
  fillCrowd,
  fillTranscripts,
  flood,
  invoke,
  joinChannels,
  rosterOf,
  setting,
  sleep,
  windowsOf,
} from "./crowd.mjs";
import { startFloor } from "./floor.mjs";

const run = promisify(execFile);
const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
const MEMBERS = setting("MEMBERS", 1500);
const CHANNELS = setting("CHANNELS", 20);
const LINES = setting("LINES", 100);
const DELAY_MS = setting("DELAY_MS", 40);
const SETTLE_MS = setting("SETTLE_MS", 3000);
const FLOOD = setting("FLOOD", 20);
const DETAIL = process.env.DETAIL === "1";
const FLOOR = process.env.FLOOR !== "0";
const REPEAT = setting("REPEAT", 3);
// The floor under the flood: the page's draws of a flood, 5 a second, and a snapshot acknowledged
// for each line. Names drawn in its member column: more than the column shows.
const FLOOD_RENDERS = 5;
const FLOOR_MEMBERS = 60;
const SIZE = { width: setting("WIDTH", 1000), height: setting("HEIGHT", 700) };
const TEXT = process.env.TEXT ?? "roomsandchannelsfortypingtest1";
// xdotool's `type` paces its keys at about half the delay it is given; `key` keeps the delay
// between presses, and takes key names: letters and digits name themselves.
if (!/^[a-z0-9 ]+$/.test(TEXT)) throw new Error("TEXT takes lower-case letters, digits and spaces");
const KEYS = [...TEXT].map((character) => (character === " " ? "space" : character));
const NICKNAME = "bencher";
const CROWDS = ["#crowd", "#crowd2"];
const log = (text) => process.stderr.write(`key bench: ${text}\n`);

// Each field: how a user reaches it (run in the page, through the page's own menus and buttons)
// and the selector of the field. `window` fields live in the front chat window.
const menu_item = (menu, item) => `
  const root = [...document.querySelectorAll('.menubar [aria-haspopup="menu"]')]
    .find((candidate) => candidate.textContent.trim() === ${JSON.stringify(menu)});
  root.click();
  const entry = [...document.querySelectorAll(".menu-popup button")]
    .find((candidate) => candidate.getAttribute("title") === ${JSON.stringify(item)});
  if (!entry || entry.disabled) throw new Error(${JSON.stringify(`${menu} > ${item} unavailable`)});
  entry.click();`;
const FIELDS = {
  navigator: { open: "", selector: 'input[aria-label="Search games or channels"]' },
  report: { open: menu_item("Tools", "Prepare report…"), selector: "#report-note", dialog: true },
  composer: { open: "", selector: "FRONT .composer input", window: true },
  join: { open: menu_item("Channels", "Join channel…"), selector: "#dialog-channel", dialog: true },
  browse: { open: menu_item("Channels", "Browse channels…"), selector: "#channel-filter", dialog: true },
  away: { open: menu_item("Tools", "Set Away / AFK…"), selector: "#away-reason", dialog: true },
  query: { open: menu_item("Tools", "Private conversation…"), selector: "dialog[open] input", dialog: true },
};
const chosen = (process.env.FIELDS ?? Object.keys(FIELDS).join(",")).split(",");
for (const name of chosen) {
  if (!(name in FIELDS)) throw new Error(`unknown field ${name}; known: ${Object.keys(FIELDS).join(", ")}`);
}

// The page's side (bench/key_timer.js), run in the program's page: arms the timer on the field
// and gives the field the focus; true when it took it.
const KEY_TIMER = await fs.readFile(path.join(ROOT, "bench/key_timer.js"), "utf8");
const arm = new Function(
  "selector",
  "text",
  `${KEY_TIMER}
  const field = document.querySelector(selector);
  if (!field) throw new Error("no field " + selector);
  window.__keyBench = timeKeys(field, text);
  field.focus();
  return document.activeElement === field;`,
);

const xdo = (display, args) => run("xdotool", args, { env: { ...process.env, DISPLAY: display }, timeout: 60_000 });

/** The keys go to the focused X window: gives the focus to the one of process `pid`. */
async function focusWindowOf(display, pid) {
  const { stdout } = await xdo(display, ["search", "--onlyvisible", "--pid", String(pid)]);
  await xdo(display, ["windowfocus", "--sync", stdout.trim().split("\n").at(-1)]);
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

async function closeDialogs(quorvel, display) {
  for (let i = 0; i < 3; i += 1) {
    if (!(await quorvel.evaluate(() => !!document.querySelector("dialog[open]")))) return;
    await xdo(display, ["key", "Escape"]);
    await sleep(300);
  }
  throw new Error("a dialog stayed open");
}

/** Types TEXT into one field and empties it again, REPEAT times; the figures of its keys. */
async function typeField(quorvel, display, name, front) {
  const field = FIELDS[name];
  const selector = field.selector.replace("FRONT", `#panel-${front}`);
  const records = [];
  for (let run = 0; run < REPEAT; run += 1) {
    if (field.open) await quorvel.evaluate(new Function(field.open));
    await waitFor(() => quorvel.evaluate((s) => !!document.querySelector(s), selector), 10_000, `the ${name} field`);
    await quorvel.evaluate((s) => document.querySelector(s).focus(), selector);
    await prime(display);
    if (!(await quorvel.evaluate(arm, selector, TEXT))) throw new Error(`the ${name} field took no focus`);
    await xdo(display, ["key", "--delay", String(DELAY_MS), ...KEYS]);
    await sleep(SETTLE_MS);
    records.push(await quorvel.evaluate(() => window.__keyBench.stop()));
    await xdo(display, ["key", "ctrl+a", "BackSpace"]);
    await sleep(300);
    if (field.dialog) await closeDialogs(quorvel, display);
  }
  return figuresOf(name, records);
}

// A first key after a quiet spell restarts the caret's blinking: one typed and taken back starts
// the field as a user's, empty, with the caret shown. The first measured key then takes the field
// from empty to not empty, which WebKit answers with a repaint of the whole view, the floor's too.
async function prime(display) {
  await xdo(display, ["key", "x", "BackSpace"]);
  await sleep(500);
}

const median = (values) => quantile([...values].sort((x, y) => x - y), 0.5);

/** The figures of one field's typing runs, from the timer's records. */
function figuresOf(name, records) {
  for (const record of records) {
    if (record.keys.length !== TEXT.length || record.keys.some((key) => key.frame === undefined)) {
      throw new Error(`${name}: ${record.keys.length} of ${TEXT.length} keys timed`);
    }
    if (record.shown === undefined) throw new Error(`${name}: the field never showed the whole text`);
    if (DETAIL) {
      // Per key: waiting for its dispatch / its handling / the rest until the frame after it.
      const parts = record.keys.map((key) =>
        [key.dispatched - key.at, key.handled - key.dispatched, key.frame - key.handled].map((t) => t.toFixed(0)).join("/"),
      );
      log(`${name}: each key ${parts.join(" ")} ms`);
    }
  }
  const keys = records.flatMap((record) => record.keys);
  const times = keys.map((key) => key.frame - key.at).sort((x, y) => x - y);
  const handled = keys.map((key) => (key.handled ?? key.at) - key.at).sort((x, y) => x - y);
  const last = (record) => record.keys.at(-1).at;
  return {
    name,
    p50: quantile(times, 0.5),
    p95: quantile(times, 0.95),
    max: times.at(-1),
    handled: quantile(handled, 0.5),
    typed: median(records.map((record) => last(record) - record.keys[0].at)),
    shown: median(records.map((record) => record.shown - last(record))),
    settled: median(records.map((record) => Math.max(0, record.changed - last(record)))),
  };
}

/**
 * The floor's row: the same keys, typed the same way, into the input line of a bare web view
 * (bench/floor.mjs) doing `work` beside, with `messages` a second on the road of the snapshots.
 */
async function typeFloor(display, label, work, messages) {
  const floor = await startFloor({ program, display, policy: undefined, size: SIZE, work: { ...work, keys: TEXT }, messages });
  try {
    await focusWindowOf(display, floor.child.pid);
    await sleep(1000);
    const records = [];
    for (let run = 0; run < REPEAT; run += 1) {
      await prime(display);
      await xdo(display, ["key", "--delay", String(DELAY_MS), ...KEYS]);
      records.push(JSON.parse(await floor.report(SETTLE_MS + 30_000)));
      await sleep(SETTLE_MS);
      // Emptied, the line starts its timer afresh.
      await xdo(display, ["key", "ctrl+a", "BackSpace"]);
      await sleep(300);
    }
    const row = figuresOf("floor", records);
    row.label = label;
    log(`${label} floor: p50 ${row.p50.toFixed(1)} p95 ${row.p95.toFixed(1)} max ${row.max.toFixed(1)} ms`);
    return row;
  } finally {
    await floor.stop();
  }
}

async function typeAll(quorvel, display, front, label) {
  const rows = [];
  for (const name of chosen) {
    const row = await typeField(quorvel, display, name, front);
    row.label = label;
    log(`${label} ${name}: p50 ${row.p50.toFixed(1)} p95 ${row.p95.toFixed(1)} max ${row.max.toFixed(1)} ms`);
    rows.push(row);
  }
  return rows;
}

function printTable(rows) {
  const head = ["field", "case", "p50 ms", "p95 ms", "max ms", "handled p50", "typed ms", "shown ms", "settled ms"];
  const body = rows.map((row) => [
    row.name,
    row.label,
    ...[row.p50, row.p95, row.max, row.handled, row.typed, row.shown, row.settled].map((value) => value.toFixed(1)),
  ]);
  const widths = head.map((cell, i) => Math.max(cell.length, ...body.map((line) => line[i].length)));
  const line = (cells) => cells.map((cell, i) => cell.padEnd(widths[i])).join("  ");
  process.stdout.write(
    [
      `key latency: ${CHANNELS} channel windows, ${CROWDS.length} of ${MEMBERS} members, ${LINES} lines each, ` +
        `${TEXT.length} keys ${DELAY_MS} ms apart, ${REPEAT} runs a field, ${SIZE.width}x${SIZE.height}`,
      line(head),
      ...body.map(line),
      `load average: ${os.loadavg().map((value) => value.toFixed(2)).join(" ")}`,
      "",
    ].join("\n"),
  );
}

const xvfb = await startXvfb({ screen: `${SIZE.width + 40}x${SIZE.height + 40}x24` });
process.env.IRCD_MAX_CLIENTS = String(MEMBERS + 100);
// The program fills its transcripts faster than the server's usual command rate allows.
process.env.IRCD_NO_FLOOD_LIMIT = "1";
let ircd;
let quorvel;
let members = [];
const rows = [];
try {
  // The floor first, while nothing else runs on the screen.
  if (FLOOR) {
    const frame = { panes: 1, fill: 200, members: FLOOR_MEMBERS };
    rows.push(await typeFloor(xvfb.display, "quiet", frame, 0));
    if (FLOOD > 0) {
      const work = { ...frame, lines: FLOOD, renders: FLOOD_RENDERS };
      rows.push(await typeFloor(xvfb.display, `flood ${FLOOD}/s`, work, FLOOD));
    }
  }
  ircd = await startIrcd({ plain: true });
  log(`connecting ${MEMBERS} members to ${CROWDS.join(" and ")}`);
  members = await fillCrowd(ircd.plainPort, MEMBERS, CROWDS[0]);
  for (const crowd of CROWDS.slice(1)) {
    for (let start = 0; start < members.length; start += 100) {
      await Promise.all(members.slice(start, start + 100).map((member) => member.join(crowd)));
    }
  }
  quorvel = await launchQuorvel({ display: xvfb.display, ircd, program, env: { QUORVEL_ACCELERATION: undefined } });
  await invoke(quorvel, "window_action", { request: { action: "resize", ...SIZE } });
  const rooms = Array.from({ length: CHANNELS - CROWDS.length }, (_, i) => `#room${String(i + 1).padStart(2, "0")}`);
  const channels = [...CROWDS, ...rooms];
  await joinChannels(quorvel, NICKNAME, channels);
  const ids = await waitFor(() => windowsOf(quorvel, channels), 60_000, "every channel window");
  for (const crowd of CROWDS) await rosterOf(quorvel, ids[crowd], MEMBERS + 1);
  log(`filling ${channels.length} transcripts with ${LINES} lines`);
  await fillTranscripts(quorvel, ids, LINES, log, 1_200_000);
  const front = ids[CROWDS[0]];
  await quorvel.evaluate((id) => document.getElementById(`tab-${id}`).click(), front);
  await focusWindowOf(xvfb.display, quorvel.child.pid);
  await sleep(1000);
  rows.push(...(await typeAll(quorvel, xvfb.display, front, "quiet")));
  if (FLOOD > 0) {
    let stop = false;
    const flooding = flood(members.slice(0, 10), CROWDS[0], FLOOD, 3600, () => stop);
    await sleep(2000);
    try {
      rows.push(...(await typeAll(quorvel, xvfb.display, front, `flood ${FLOOD}/s`)));
    } finally {
      stop = true;
      await flooding;
    }
  }
} finally {
  await quorvel?.stop();
  for (const member of members) member.close();
  await ircd?.stop();
  await xvfb.stop();
  if (rows.length > 0) printTable(rows);
}
