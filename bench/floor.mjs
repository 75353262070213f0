// The floor beside the program: floor_view, a bare web view with the program's compositing policy,
// showing bench/floor_page.html with the work that its query names. Shared by the benchmarks that
// read the program against it.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import path from "node:path";
import readline from "node:readline";
import { pathToFileURL } from "node:url";
import { ROOT, tempDir, withTimeout } from "../tests/e2e/lib/harness.mjs";

/** A benchmark helper, built beside the program: <build>/src/app/quorvel and <build>/bench/NAME. */
export const helperOf = (program, name) => path.join(path.resolve(program, "../../../bench"), name);

/**
 * The desktop's caret settings for a process whose XDG_CONFIG_HOME is `configHome`: CURSOR_BLINK=0
 * keeps the caret steady, as a desktop that turns the blink off does; unset, GTK's defaults.
 */
export async function writeGtkSettings(configHome) {
  const blink = process.env.CURSOR_BLINK;
  if (blink === undefined) return;
  await fs.mkdir(path.join(configHome, "gtk-3.0"), { recursive: true });
  const value = blink === "0" ? "false" : "true";
  await fs.writeFile(path.join(configHome, "gtk-3.0", "settings.ini"), `[Settings]\ngtk-cursor-blink=${value}\n`);
}

const FLOOR_PAGE = pathToFileURL(path.join(ROOT, "bench/floor_page.html")).href;

/** The floor's environment: the program's compositing value and painting, a home of its own. */
function floorEnvironment(display, policy, home) {
  const environment = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    NO_AT_BRIDGE: "1",
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? "1",
    QUORVEL_ACCELERATION: policy,
  };
  if (policy === undefined) delete environment.QUORVEL_ACCELERATION;
  return environment;
}

/**
 * Starts the floor, built beside `program`, in a window of `size` doing `work` (the page's query),
 * with `messages` a second on the road of the program's snapshots when above 0; resolves once its
 * page has loaded. `report()` answers the page's reports in order. `stop()` ends it.
 */
export async function startFloor({ program, display, policy, size, work, messages = 0 }) {
  const floorView = helperOf(program, "floor_view");
  const home = await tempDir("floor");
  await writeGtkSettings(path.join(home, "config"));
  const query = new URLSearchParams(Object.entries(work).map(([key, value]) => [key, String(value)]));
  const child = spawn(
    floorView,
    [
      "--width",
      String(size.width),
      "--height",
      String(size.height),
      "--page",
      `${FLOOR_PAGE}?${query}`,
      ...(messages > 0 ? ["--messages", messages.toFixed(2)] : []),
    ],
    { env: floorEnvironment(display, policy, home), stdio: ["ignore", "pipe", "inherit"] },
  );
  const reports = [];
  const waiting = [];
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill("SIGTERM");
      await once(child, "exit").catch(() => {});
    }
    // The floor's web and network processes may still be writing there as they exit.
    await fs.rm(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
  };
  try {
    const lines = readline.createInterface({ input: child.stdout });
    await withTimeout(
      new Promise((resolve, reject) => {
        lines.on("line", (line) => {
          if (line === "loaded") resolve();
          if (!line.startsWith("report ")) return;
          reports.push(line.slice("report ".length));
          waiting.shift()?.();
        });
        child.once("exit", (code) => reject(new Error(`floor_view exited with ${code}`)));
      }),
      120_000,
      "the floor's page",
    );
  } catch (error) {
    await stop();
    throw error;
  }
  let read = 0;
  return {
    child,
    /** The next report that the page makes, within `ms`. */
    async report(ms = 30_000) {
      if (read >= reports.length) {
        await withTimeout(new Promise((resolve) => waiting.push(resolve)), ms, "the floor's report");
      }
      return reports[read++];
    },
    stop,
  };
}
