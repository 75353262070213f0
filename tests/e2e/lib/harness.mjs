// End-to-end harness: the real program under its own Xvfb, driven through
// WebKitWebDriver, against a real InspIRCd on loopback with TLS.
//
//   const stack = await startStack();          // Xvfb + InspIRCd + Quorvel + WebDriver
//   await stack.quorvel.invoke("connect", { nickname: "alice" });
//   await stack.stop();
//
// Every step has a time limit; `stop` tears down whatever was started, in
// reverse order, and never throws.
import { spawn, execFile } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { By, WebDriver } from "selenium-webdriver";
import { HttpClient, Executor } from "selenium-webdriver/http/index.js";

const run = promisify(execFile);

export const ROOT = path.resolve(import.meta.dirname, "../../..");
export const PROGRAM =
  process.env.QUORVEL_E2E_PROGRAM ?? path.join(ROOT, "build/asan/src/app/quorvel");
export const APP_ID = "net.quorvel.Quorvel";

/** Resolves with `promise`, or rejects once `ms` have passed. */
export function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no result within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/**
 * Polls `probe` every 50 ms until it returns a value other than undefined, null (what WebDriver
 * makes of undefined) or false.
 */
export async function waitFor(probe, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    let value;
    try {
      value = await probe();
    } catch (error) {
      // An element that the page replaced while WebDriver looked at it: look again.
      if (error?.name !== "StaleElementReferenceError") throw error;
    }
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

function listening(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    socket.once("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.once("error", () => resolve(false));
  });
}

export async function tempDir(prefix) {
  return fs.mkdtemp(path.join(os.tmpdir(), `quorvel-e2e-${prefix}-`));
}

/** A private X server; `screen` is its size as WIDTHxHEIGHTxDEPTH. */
export async function startXvfb({ screen = "1280x800x24" } = {}) {
  const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let text = "";
  const display = await withTimeout(
    new Promise((resolve, reject) => {
      child.stdio[3].on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolve(`:${text.trim()}`);
      });
      child.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
    }),
    10_000,
    "Xvfb start",
  );
  return {
    display,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await once(child, "exit").catch(() => {});
      }
    },
  };
}

/**
 * InspIRCd on loopback with TLS (tools/ircd/start.sh): `port` for TLS,
 * `plainPort` (when asked for) without TLS, `caFile` the CA to trust; `autojoin` names the
 * channels that every new client is put into; `utf8Nicks` lets nicknames hold UTF-8.
 */
export async function startIrcd({ casemapping = "ascii", plain = false, autojoin, utf8Nicks } = {}) {
  const dir = await tempDir("ircd");
  const port = await freePort();
  const plainPort = plain ? await freePort() : undefined;
  const env = {
    ...process.env,
    ...(plain ? { IRCD_PLAIN_PORT: String(plainPort) } : {}),
    ...(autojoin ? { IRCD_AUTOJOIN: autojoin } : {}),
    ...(utf8Nicks ? { IRCD_UTF8_NICKS: "1" } : {}),
  };
  await run(path.join(ROOT, "tools/ircd/start.sh"), [dir, String(port), casemapping], {
    env,
    timeout: 30_000,
  });
  return {
    dir,
    port,
    plainPort,
    caFile: path.join(dir, "ca.pem"),
    async stop() {
      await run(path.join(ROOT, "tools/ircd/stop.sh"), [dir], { timeout: 15_000 }).catch(() => {});
      await fs.rm(dir, { recursive: true, force: true });
    },
  };
}

const INVOKE_SCRIPT = `
  const [command, args, done] = arguments;
  const shell = window.__QUORVEL__;
  if (!shell) { done({ ok: false, error: "no shell interface" }); return; }
  shell.invoke(command, args === null ? undefined : args).then(
    (value) => done({ ok: true, value }),
    (error) => done({ ok: false, error: typeof error === "string" ? error : "Error: " + error }));`;

/**
 * Starts the program with the automation switch and a WebDriver session on its
 * window. `home` holds XDG_DATA_HOME (data/) and XDG_CONFIG_HOME (config/);
 * a fresh one is made when none is given. `env` adds to or overrides the
 * environment (a value of undefined removes a variable); `program` replaces
 * the program under test.
 */
export async function launchQuorvel({
  display,
  ircd,
  home,
  args = [],
  env = {},
  program = PROGRAM,
}) {
  const ownHome = home === undefined;
  home ??= await tempDir("home");
  await fs.mkdir(path.join(home, "data"), { recursive: true });
  await fs.mkdir(path.join(home, "config"), { recursive: true });
  const inspectorPort = await freePort();
  const environment = {
    ...process.env,
    DISPLAY: display,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`,
    ASAN_OPTIONS: "detect_leaks=0",
    // Without a session bus, GTK's accessibility bridge waits long for one.
    NO_AT_BRIDGE: "1",
    // Xvfb has no GPU, so the program would draw without compositing; WebKitWebDriver's
    // screenshots and clicks then wait for a presentation update that an unchanged page never
    // sends. The benchmarks measure the program's own choice (they pass their own value).
    QUORVEL_ACCELERATION: process.env.QUORVEL_ACCELERATION ?? "always",
    // Composited, WebKit paints its tiles in GPU worker threads, which on Mesa's software
    // rasteriser now and then crash the web process under load; paint them on the CPU.
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ?? "1",
    ...(ircd
      ? { QUORVEL_HOST: "localhost", QUORVEL_PORT: String(ircd.port), SSL_CERT_FILE: ircd.caFile }
      : {}),
    ...env,
  };
  for (const [key, value] of Object.entries(environment)) {
    if (value === undefined) delete environment[key];
  }
  const started = Date.now();
  const child = spawn(program, ["--automation", ...args], {
    env: environment,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (chunk) => (output += chunk));
  child.stderr.on("data", (chunk) => (output += chunk));
  const exited = new Promise((resolve) => {
    child.once("exit", (code, signal) => resolve({ code, signal }));
  });

  let driverProcess;
  let driver;
  const quorvel = {
    child,
    home,
    started,
    exited,
    get output() {
      return output;
    },
    get driver() {
      return driver;
    },
    /** The command's answer as { ok: true, value } or { ok: false, error }. */
    invoke(command, commandArgs) {
      return driver.executeAsyncScript(INVOKE_SCRIPT, command, commandArgs ?? null);
    },
    /** Runs `body` (a function) in the page with `args`; resolves with what it returns. */
    evaluate(body, ...bodyArgs) {
      return driver.executeScript(`return (${body})(...arguments);`, ...bodyArgs);
    },
    /** Waits for the exit of the program; { code, signal }. */
    waitForExit(ms = 20_000) {
      return withTimeout(exited, ms, "program exit");
    },
    async stop() {
      if (driver) await withTimeout(driver.quit(), 5_000, "WebDriver quit").catch(() => {});
      if (driverProcess && driverProcess.exitCode === null) {
        driverProcess.kill("SIGTERM");
        await withTimeout(once(driverProcess, "exit"), 5_000, "WebDriver exit").catch(() => {});
      }
      if (child.exitCode === null && child.signalCode === null) {
        child.kill("SIGKILL");
        await exited;
      }
      if (ownHome) await fs.rm(home, { recursive: true, force: true });
    },
  };

  try {
    await waitFor(
      async () => {
        if (child.exitCode !== null) {
          throw new Error(`the program exited with ${child.exitCode}:\n${output}`);
        }
        return listening(inspectorPort);
      },
      30_000,
      "the program's automation endpoint",
    );
    const driverPort = await freePort();
    driverProcess = spawn(
      "WebKitWebDriver",
      [`--port=${driverPort}`, `--host=127.0.0.1`, `--target=127.0.0.1:${inspectorPort}`],
      { stdio: "ignore" },
    );
    await waitFor(() => listening(driverPort), 10_000, "WebKitWebDriver");
    const executor = new Executor(new HttpClient(`http://127.0.0.1:${driverPort}`));
    driver = WebDriver.createSession(executor, { "webkitgtk:browserOptions": {} });
    await withTimeout(driver.getSession(), 30_000, "WebDriver session");
    await waitFor(
      () => driver.executeScript("return document.readyState === 'complete' && !!window.__QUORVEL__"),
      30_000,
      "the page",
    );
  } catch (error) {
    await quorvel.stop();
    throw error;
  }
  return quorvel;
}

/**
 * Subscribes a fresh push channel in the page (replacing the page's own
 * subscription) that records every snapshot; `snapshots()` returns them.
 * The page's own bridge acknowledges its last snapshot once its draw pace is
 * ready again, up to a pace period (200 ms) after that draw; that late
 * acknowledgement would count for the recorder's first snapshot, which carries
 * the same revision, so the subscription waits it out.
 */
export async function recordSnapshots(quorvel) {
  const answer = await quorvel.driver.executeAsyncScript(`
    const done = arguments[0];
    window.__e2eSnapshots = [];
    const channel = new window.__QUORVEL__.Channel((snapshot) => window.__e2eSnapshots.push(snapshot));
    setTimeout(() => window.__QUORVEL__.invoke("subscribe", { channel }).then(
      () => done({ ok: true }), (error) => done({ ok: false, error: String(error) })), 300);`);
  if (!answer.ok) throw new Error(`subscribe: ${answer.error}`);
  return {
    snapshots: () => quorvel.driver.executeScript("return window.__e2eSnapshots;"),
  };
}

/**
 * Replaces the text of a field by typing, as a user does, and waits until the field holds it:
 * WebDriver's own clear() can go unseen by the page's controlled inputs.
 */
export async function typeInto(field, text) {
  // Typing over a selection replaces it, through the page's own input events.
  await field.getDriver().executeScript("arguments[0].select()", field);
  await field.sendKeys(text);
  await waitFor(async () => (await field.getAttribute("value")) === text, 5_000, `"${text}" typed`);
}

/** Types `nickname` into the Connect dialog and presses its Connect button, as a user does. */
export async function connectThroughDialog(quorvel, nickname) {
  const { driver } = quorvel;
  const field = await waitFor(
    async () => (await driver.findElements(By.css("#nickname")))[0],
    20_000,
    "the Connect dialog",
  );
  await typeInto(field, nickname);
  const button = await driver.findElement(By.css("dialog[open] .default-button"));
  await waitFor(() => button.isEnabled(), 20_000, "an enabled Connect button");
  await button.click();
}

/** Opens `menu` in the menu bar and clicks its entry labelled `item`, as a user does. */
export async function chooseMenuItem(quorvel, menu, item) {
  const { driver } = quorvel;
  const find = async (selector, matches) => {
    for (const candidate of await driver.findElements(By.css(selector))) {
      if (await matches(candidate)) return candidate;
    }
    return undefined;
  };
  const root = await waitFor(
    () => find('.menubar [aria-haspopup="menu"]', async (c) => (await c.getText()) === menu),
    10_000,
    `the ${menu} menu`,
  );
  await root.click();
  const entry = await waitFor(
    () =>
      find(
        ".menu-popup button",
        async (c) => (await c.findElement(By.css(".menu-label")).getAttribute("textContent")) === item,
      ),
    10_000,
    item,
  );
  await entry.click();
}

/** Switches the look the way a user does: Preferences, the chat background, Apply. */
export async function chooseTheme(quorvel, theme) {
  const { driver } = quorvel;
  const shown = (t) => document.querySelector("main").classList.contains(`theme-${t}`);
  if (await quorvel.evaluate(shown, theme)) return;
  await driver.findElement(By.css('.toolbar button[aria-label="Preferences"]')).click();
  const option = await waitFor(
    async () => (await driver.findElements(By.css(`dialog[open] #theme option[value="${theme}"]`)))[0],
    10_000,
    "Preferences",
  );
  await option.click();
  await driver.findElement(By.css("dialog[open] .dialog-actions .default-button")).click();
  await waitFor(
    () =>
      quorvel.evaluate(
        (t) =>
          document.querySelector("main").classList.contains(`theme-${t}`) &&
          !document.querySelector("dialog[open]"),
        theme,
      ),
    10_000,
    `the ${theme} look`,
  );
}

/** Xvfb, InspIRCd and the program with a WebDriver session; `stop` ends them all. */
export async function startStack({ ircd: ircdOptions, quorvel: quorvelOptions } = {}) {
  const started = [];
  const stop = async () => {
    for (const part of started.reverse()) await part.stop().catch(() => {});
  };
  try {
    const xvfb = await startXvfb();
    started.push(xvfb);
    const ircd = await startIrcd(ircdOptions);
    started.push(ircd);
    const quorvel = await launchQuorvel({ display: xvfb.display, ircd, ...quorvelOptions });
    started.push(quorvel);
    return { xvfb, ircd, quorvel, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}
