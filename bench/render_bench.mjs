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
import os from "node:os";
import path from "node:path";
import { launchQuorvel, ROOT, startIrcd, startXvfb, waitFor } from "../tests/e2e/lib/harness.mjs";
import { fillCrowd, fillTranscripts, flood, joinChannels, rosterOf, setting, sleep, windowsOf } from "./crowd.mjs";

const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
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
  // The program's own compositing choice, unless the caller names one.
  quorvel = await launchQuorvel({
    display: xvfb.display,
    ircd,
    program,
    env: { QUORVEL_ACCELERATION: process.env.QUORVEL_ACCELERATION },
  });
  log(`connecting ${MEMBERS} members to ${CROWD}`);
  members = await fillCrowd(ircd.plainPort, MEMBERS, CROWD);
  log(`joining ${channels.length} channels`);
  await joinChannels(quorvel, NICKNAME, channels);
  const ids = await waitFor(() => windowsOf(quorvel, channels), 60_000, "every channel window");
  await rosterOf(quorvel, ids[CROWD], MEMBERS + 1);
  log(`filling ${channels.length} transcripts with ${LINES} lines`);
  await fillTranscripts(quorvel, ids, LINES, log);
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
  await flood(members.slice(0, FLOOD_SENDERS), CROWD, FLOOD_RATE, FLOOD_SECONDS);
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
