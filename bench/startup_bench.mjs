// Whole-program start-up figures: time from process start to the page's first
// frame, and the resident memory of the native process and of its web process
// when idle with the page loaded.
//   node bench/startup_bench.mjs [PROGRAM] [RUNS]
// Uses the end-to-end harness (its own Xvfb and InspIRCd); prints one line per
// figure with the median of RUNS runs.
import fs from "node:fs/promises";
import path from "node:path";
import { launchQuorvel, ROOT, startIrcd, startXvfb } from "../tests/e2e/lib/harness.mjs";

const program = path.resolve(process.argv[2] ?? path.join(ROOT, "build/bench/src/app/quorvel"));
const runs = Number(process.argv[3] ?? 5);

async function residentKiB(pid) {
  const status = await fs.readFile(`/proc/${pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

async function webProcessesOf(pid) {
  const found = [];
  for (const entry of await fs.readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await fs.readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const match = /^\d+ \((.*)\) \S+ (\d+)/.exec(stat);
    if (match && Number(match[2]) === pid && match[1].startsWith("WebKitWebProces")) {
      found.push(Number(entry));
    }
  }
  return found;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const xvfb = await startXvfb();
const ircd = await startIrcd();
const firstFrame = [];
const nativeRss = [];
const webRss = [];
try {
  for (let run = 0; run < runs; run += 1) {
    // The program's own compositing choice, unless the caller names one.
    const quorvel = await launchQuorvel({
      display: xvfb.display,
      ircd,
      program,
      env: { QUORVEL_ACCELERATION: process.env.QUORVEL_ACCELERATION },
    });
    try {
      // The first contentful paint, on the page's clock, against the spawn time.
      const paintEpoch = await quorvel.driver.executeAsyncScript(`
        const done = arguments[0];
        const read = () => {
          const paint = performance.getEntriesByType("paint")
            .find((entry) => entry.name === "first-contentful-paint");
          if (paint) done(performance.timeOrigin + paint.startTime);
          else requestAnimationFrame(read);
        };
        read();`);
      firstFrame.push(paintEpoch - quorvel.started);
      // Idle: let the page settle before reading memory.
      await new Promise((resolve) => setTimeout(resolve, 3000));
      nativeRss.push(await residentKiB(quorvel.child.pid));
      const web = await webProcessesOf(quorvel.child.pid);
      let total = 0;
      for (const pid of web) total += await residentKiB(pid);
      webRss.push(total);
    } finally {
      await quorvel.stop();
    }
  }
} finally {
  await ircd.stop();
  await xvfb.stop();
}
console.log(`program: ${program} (${runs} runs, median)`);
console.log(`start to first frame: ${Math.round(median(firstFrame))} ms`);
console.log(`native process RSS idle: ${(median(nativeRss) / 1024).toFixed(1)} MiB`);
console.log(`web process RSS idle: ${(median(webRss) / 1024).toFixed(1)} MiB`);
