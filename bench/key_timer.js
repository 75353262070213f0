// How fast a text field answers each key, timed in its page: the key benchmark runs this in the
// program's page, and the floor's page loads it, so that both are timed alike. A classic script.
//
// timeKeys(field, text, done) times every key that reaches `field` until stopped, and watches the
// field's value and its surroundings for the summary. Event.timeStamp and performance.now()
// share the page's time origin. `done`, when given, is called once every key typed so far has had
// its frame and the field has shown `text`.
function timeKeys(field, text, done) {
  const around = field.closest("dialog, aside, form, section") ?? field.parentElement;
  const record = { keys: [], shown: undefined, changed: 0, text };
  let stopped = false;
  const complete = () =>
    done && !stopped && record.shown !== undefined && record.keys.every((key) => key.frame !== undefined) && done(record);
  // A task queued from the frame's callback runs once the frame has been drawn. A timer, not a
  // MessagePort: WebKit carries a port's message through its network process, 2 ms a round trip
  // in a quiet page and 8 ms while keys come, which every key's time took on.
  const after_frame = (callback) =>
    requestAnimationFrame(() => setTimeout(() => callback(performance.now()), 0));
  const watch = () =>
    after_frame((now) => {
      if (record.shown === undefined && field.value === text) {
        record.shown = now;
        complete();
      }
      if (record.shown === undefined && !stopped) watch();
    });
  const keydown = (event) => {
    if (event.target !== field || event.key.length !== 1) return;
    // The event's time, or the moment it is dispatched where the web view stamps it later than
    // that (its clock then runs a few milliseconds ahead of the page's).
    const sample = { at: Math.min(event.timeStamp, performance.now()), dispatched: performance.now(), frame: undefined };
    record.keys.push(sample);
    if (record.keys.length === 1) watch();
    after_frame((now) => {
      sample.frame = now;
      complete();
    });
  };
  // The page's own handling ends with the input event's last listener: this one, on the window.
  const input = () => {
    const sample = record.keys.at(-1);
    if (sample && sample.handled === undefined) sample.handled = performance.now();
  };
  const observer = new MutationObserver(() => (record.changed = performance.now()));
  observer.observe(around, { subtree: true, childList: true, characterData: true, attributes: true });
  window.addEventListener("keydown", keydown, true);
  window.addEventListener("input", input);
  return {
    record,
    stop() {
      stopped = true;
      window.removeEventListener("keydown", keydown, true);
      window.removeEventListener("input", input);
      observer.disconnect();
      return record;
    },
  };
}
