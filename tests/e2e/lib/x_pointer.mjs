// The X server's own pointer and the toolkit's tooltip windows, as the user meets them: motion and
// clicks come from the device, so the program shows and hides its tooltips as it does for the user.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { waitFor } from "./harness.mjs";

const run = promisify(execFile);

/** Runs xdotool with `args` on `display`. */
export function xdotool(display, ...args) {
  return run("xdotool", args.map(String), { env: { ...process.env, DISPLAY: display }, timeout: 10_000 });
}

/** Moves the pointer to a point of the screen. */
export function pointer_to(display, x, y) {
  return xdotool(display, "mousemove", x, y);
}

/** The box of the tooltip that shows on the X screen (a mapped window of the tooltip type), or null. */
export async function tooltip_box(display) {
  const on = ["-display", display];
  const { stdout } = await run("xwininfo", [...on, "-root", "-children"], { timeout: 10_000 });
  // A window destroyed between the listing and the question about it shows nothing.
  const ask = (program, args) => run(program, args, { timeout: 10_000 }).then(({ stdout: text }) => text, () => "");
  for (const [, id] of stdout.matchAll(/^\s+(0x[0-9a-f]+)/gm)) {
    const type = await ask("xprop", [...on, "-id", id, "_NET_WM_WINDOW_TYPE"]);
    if (!type.includes("_NET_WM_WINDOW_TYPE_TOOLTIP")) continue;
    const state = await ask("xwininfo", [...on, "-id", id]);
    if (!state.includes("IsViewable")) continue;
    const field = (name) => Number(state.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1]);
    return { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y"), width: field("Width"), height: field("Height") };
  }
  return null;
}

/** Whether a tooltip shows on the X screen. */
export async function tooltip_shown(display) {
  return (await tooltip_box(display)) !== null;
}

/** Moves the pointer within a pixel of a point until the toolkit shows a tooltip there. */
export async function shows_tooltip(display, x, y, what) {
  let moves = 0;
  await waitFor(
    async () => {
      moves += 1;
      await pointer_to(display, x + (moves % 2), y);
      return waitFor(() => tooltip_shown(display), 2_000, "a tooltip").catch(() => false);
    },
    30_000,
    what,
  );
}
