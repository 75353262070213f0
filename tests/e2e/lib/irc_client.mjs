// A raw IRC client for a second user in end-to-end tests: TLS to the test
// server, trusting its CA; answers PING itself and keeps every line.
//
//   const bob = await IrcClient.connect({ ircd, nick: "bob" });
//   await bob.join("#lobby");
//   const quit = await bob.waitFor((m) => m.command === "QUIT", 10_000);
import fs from "node:fs";
import tls from "node:tls";

/** { prefix, nick, command, params } of one line (the trailing parameter included). */
export function parseLine(line) {
  let rest = line;
  if (rest.startsWith("@")) rest = rest.slice(rest.indexOf(" ") + 1);
  let prefix = "";
  if (rest.startsWith(":")) {
    const space = rest.indexOf(" ");
    prefix = rest.slice(1, space);
    rest = rest.slice(space + 1);
  }
  const params = [];
  while (rest.length > 0) {
    if (rest.startsWith(":")) {
      params.push(rest.slice(1));
      break;
    }
    const space = rest.indexOf(" ");
    if (space < 0) {
      params.push(rest);
      break;
    }
    params.push(rest.slice(0, space));
    rest = rest.slice(space + 1).replace(/^ +/, "");
  }
  const command = (params.shift() ?? "").toUpperCase();
  return { raw: line, prefix, nick: prefix.split("!")[0], command, params };
}

export class IrcClient {
  #socket;
  #buffer = "";
  #waiters = new Set();
  /** Every message received, in order. */
  messages = [];

  constructor(socket) {
    this.#socket = socket;
    socket.setEncoding("utf8");
    socket.on("data", (chunk) => this.#receive(chunk));
    socket.on("close", () => {
      for (const waiter of this.#waiters) waiter.fail(new Error("IRC connection closed"));
    });
  }

  /** Connects and registers `nick`; resolves after the welcome (001). */
  static async connect({ ircd, nick, host = "localhost", timeout = 10_000 }) {
    const socket = tls.connect({
      host,
      port: ircd.port,
      ca: fs.readFileSync(ircd.caFile),
      servername: host,
    });
    await new Promise((resolve, reject) => {
      socket.once("secureConnect", resolve);
      socket.once("error", reject);
    });
    const client = new IrcClient(socket);
    client.send(`NICK ${nick}`);
    // A user name is plain ASCII whatever the nickname holds.
    client.send(`USER ${/^[!-~]+$/.test(nick) ? nick : "guest"} 0 * :${nick}`);
    await client.waitFor((m) => m.command === "001", timeout);
    return client;
  }

  send(line) {
    this.#socket.write(`${line}\r\n`);
  }

  /**
   * The first message (already received or still to come) for which
   * `predicate` holds; rejects after `timeout` ms.
   */
  waitFor(predicate, timeout = 10_000) {
    const seen = this.messages.find(predicate);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const waiter = {
        predicate,
        done: (message) => {
          clearTimeout(timer);
          this.#waiters.delete(waiter);
          resolve(message);
        },
        fail: (error) => {
          clearTimeout(timer);
          this.#waiters.delete(waiter);
          reject(error);
        },
      };
      const timer = setTimeout(
        () => waiter.fail(new Error(`IRC: no matching message within ${timeout} ms`)),
        timeout,
      );
      this.#waiters.add(waiter);
    });
  }

  /** Joins and waits for the end of the names list. */
  async join(channel, timeout = 10_000) {
    this.send(`JOIN ${channel}`);
    await this.waitFor(
      (m) => m.command === "366" && m.params[1]?.toLowerCase() === channel.toLowerCase(),
      timeout,
    );
  }

  close() {
    this.#socket.destroy();
  }

  #receive(chunk) {
    this.#buffer += chunk;
    let end;
    while ((end = this.#buffer.indexOf("\n")) >= 0) {
      const line = this.#buffer.slice(0, end).replace(/\r$/, "");
      this.#buffer = this.#buffer.slice(end + 1);
      if (line.length === 0) continue;
      const message = parseLine(line);
      if (message.command === "PING") {
        this.send(`PONG :${message.params[0] ?? ""}`);
      }
      this.messages.push(message);
      for (const waiter of [...this.#waiters]) {
        if (waiter.predicate(message)) waiter.done(message);
      }
    }
  }
}
