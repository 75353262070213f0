#include "shell/page_script.hpp"

#include "shell/ipc.hpp"

namespace quorvel::shell {

std::string_view page_script() {
    // Calls are posted as {"id", "cmd", "args", "channels"} with the arguments as JSON
    // text, so the native side sees exactly the keys the page wrote and the ids of the
    // channels in them. Answers and channel messages come back, in the order sent, in
    // numbered hand-overs (page_road.hpp) on one standing request, renewed as soon as it
    // is answered, or on the answer to a call. A channel writes itself into the arguments as a
    // reference; messages for it arrive as JSON text through __QUORVEL_IPC__.message and are kept,
    // parsed, until an onmessage is set. A text that is not JSON goes, in its place, to
    // the channel's onunreadable. A channel made with {text: true} hands on each text
    // unparsed, for a receiver that reads it more cheaply knowing what came before. After
    // its first message a channel's text may arrive as steps over the text before it
    // (ipc.hpp); one that cannot be rebuilt is handed on as an empty text, which is not
    // JSON, so the page subscribes afresh.
    static constexpr std::string_view script = R"js((() => {
  if (window.__QUORVEL__) return;
  const CALL = "quorvel-ipc://localhost/call";
  const NEXT = "quorvel-ipc://localhost/next";
  const post = (uri, body) => fetch(uri, { method: "POST", body, cache: "no-store" });
  const pending = new Map();
  const channels = new Map();
  let nextCall = 1;
  let nextChannel = 1;
  // The channels written into the arguments of the call being posted, so the
  // native side takes only a channel that exists.
  let carried = null;
  const report = (error) => queueMicrotask(() => { throw error; });

  class Channel {
    #id = nextChannel++;
    #onmessage = undefined;
    #held = [];
    #text;
    // The text of the last message and its sequence number: what the next delta is told against.
    #base = undefined;
    #sequence = 0;
    constructor(onmessage, options) {
      this.#text = options !== null && typeof options === "object" && options.text === true;
      channels.set(this.#id, this);
      if (onmessage !== undefined) this.onmessage = onmessage;
    }
    get id() { return this.#id; }
    get onmessage() { return this.#onmessage; }
    set onmessage(handler) {
      this.#onmessage = handler;
      while (typeof this.#onmessage === "function" && this.#held.length > 0) {
        this.#deliver(this.#held.shift());
      }
    }
    toJSON() {
      if (carried !== null) carried.push(this.#id);
      return { __QUORVEL_CHANNEL__: this.#id };
    }
    // The text of message `sequence`: `text` itself when it names no base, else rebuilt from
    // the steps "start,length,literal,..." (UTF-16 units) over the text of message `base`.
    // Undefined when that is not the text last kept, or the steps do not fit it; the base is
    // then gone, so only a whole text starts the channel again.
    _rebuild(sequence, base, steps, text) {
      const previous = this.#base;
      this.#base = undefined;
      if (base === 0) return this.#keep(sequence, text);
      if (previous === undefined || base !== this.#sequence) return undefined;
      const numbers = steps === "" ? [] : steps.split(",").map(Number);
      if (numbers.length % 3 !== 0) return undefined;
      const parts = [];
      let at = 0;
      for (let i = 0; i < numbers.length; i += 3) {
        const start = numbers[i];
        const end = start + numbers[i + 1];
        const literal = at + numbers[i + 2];
        const fits = start >= 0 && end >= start && end <= previous.length;
        if (!fits || !(literal >= at && literal <= text.length)) return undefined;
        parts.push(previous.slice(start, end), text.slice(at, literal));
        at = literal;
      }
      if (at !== text.length) return undefined;
      return this.#keep(sequence, parts.join(""));
    }
    #keep(sequence, text) {
      this.#base = text;
      this.#sequence = sequence;
      return text;
    }
    _receive(text) {
      let entry;
      if (this.#text) entry = { value: text };
      else try { entry = { value: JSON.parse(text) }; } catch (error) { entry = { text, error }; }
      this.#accept(entry);
    }
    // An entry is {value} for a message, or {text, error} for one that is not JSON.
    #accept(entry) {
      if (typeof this.#onmessage === "function" && this.#held.length === 0) this.#deliver(entry);
      else this.#held.push(entry);
    }
    #deliver(entry) {
      try {
        if ("value" in entry) this.#onmessage(entry.value);
        else if (typeof this.onunreadable === "function") this.onunreadable(entry.text);
        else report(entry.error);
      } catch (error) { report(error); }
    }
  }

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      let text;
      const channelIds = [];
      carried = channelIds;
      try {
        text = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      } finally {
        carried = null;
      }
      const id = nextCall++;
      pending.set(id, { resolve, reject });
      const unavailable = () => ipc.answer(id, false, "Quorvel shell unavailable");
      try {
        post(CALL, JSON.stringify({ id, cmd: String(command), args: text, channels: channelIds }))
          .then((response) => response.text().then((text) => {
            // A call refused before admission is answered on its own request, with the reason;
            // an admitted one's request may bring a hand-over.
            if (response.ok) take(text); else ipc.answer(id, false, text);
          }), unavailable);
      } catch (error) { unavailable(); }
    });
  }

  const ipc = Object.freeze({
    answer(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value); else call.reject(value);
    },
    message(id, sequence, base, steps, text) {
      const channel = channels.get(id);
      if (channel) channel._receive(channel._rebuild(sequence, base, steps, text) ?? "");
    },
  });
  // A hand-over is "h number" and then items, each a header line "a id ok length" or
  // "m channel sequence base steps text" and then its texts, cut out by the lengths in the
  // header. Hand-overs come on the standing request or on a call's answer, and are taken in
  // the order of their numbers, whichever came first.
  let handed = 0;
  const early = new Map();
  function take(text) {
    if (text === "") return;
    const end = text.indexOf("\n");
    const number = text.startsWith("h ") ? Number(text.slice(2, end)) : NaN;
    if (!(number > handed)) { report(new Error("unreadable hand-over from the shell")); return; }
    early.set(number, text.slice(end + 1));
    for (let next = early.get(handed + 1); next !== undefined; next = early.get(handed + 1)) {
      early.delete(++handed);
      hand_over(next);
    }
  }
  function hand_over(batch) {
    let at = 0;
    while (at < batch.length) {
      const end = batch.indexOf("\n", at);
      if (end < 0) return;
      const head = batch.slice(at, end).split(" ");
      at = end + 1;
      if (head[0] === "a" && head.length === 4) {
        const json = batch.slice(at, at += Number(head[3]));
        let value;
        try { value = JSON.parse(json); } catch (error) { report(error); continue; }
        ipc.answer(Number(head[1]), head[2] === "1", value);
      } else if (head[0] === "m" && head.length === 6) {
        const steps = batch.slice(at, at += Number(head[4]));
        const text = batch.slice(at, at += Number(head[5]));
        ipc.message(Number(head[1]), Number(head[2]), Number(head[3]), steps, text);
      } else {
        report(new Error("unreadable hand-over from the shell"));
        return;
      }
    }
  }
  (async () => {
    for (;;) {
      let text;
      try { text = await (await post(NEXT, "")).text(); } catch (error) { return; }
      take(text);
    }
  })();

  Object.defineProperty(window, "__QUORVEL_IPC__", { value: ipc });
  Object.defineProperty(window, "__QUORVEL__", { value: Object.freeze({ invoke, Channel }) });
})();
)js";
    // The page names the road's addresses in its own words; they must be the shell's.
    static_assert(script.find(ipc_call_uri) != std::string_view::npos);
    static_assert(script.find(ipc_next_uri) != std::string_view::npos);
    return script;
}

}  // namespace quorvel::shell
