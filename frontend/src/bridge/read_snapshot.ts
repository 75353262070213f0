import { keep_unchanged } from "./keep_unchanged";

/**
 * A snapshot text read into its value, remembering where each part's text lay, so that the next
 * text is read only where it differs. Every snapshot repeats the whole session, and almost all of
 * it is the text of the one before: a part whose text is unchanged is recognised by comparing the
 * texts and handed on as the previous value itself, without parsing it again. Only the parts that
 * changed are parsed (a new transcript line, a changed view's fields), which keeps the cost of a
 * snapshot near the size of the change, not of the session.
 */
export interface SnapshotReading {
  readonly text: string;
  readonly value: unknown;
  readonly root: Part;
}

// A part of the previous text: its value, and where its text began relative to its container's
// start (the root's container is the text itself). Offsets are relative so that a container found
// unchanged at a new place carries its whole subtree along without touching it.
interface Part {
  at: number;
  length: number;
  value: unknown;
  fields?: Map<string, Part>;
  items?: Part[];
}

// How a part is read: a leaf is parsed whole, an object field by field (`fields` by name, `each`
// for every member), an array item by item.
interface Shape {
  fields?: ReadonlyMap<string, Shape>;
  each?: Shape;
  items?: Shape;
}

const LEAF: Shape = {};
const VIEW: Shape = { fields: new Map([["lines", { items: LEAF }]]) };
const SNAPSHOT: Shape = { fields: new Map([["views", { each: VIEW }]]) };

/**
 * Reads `text`, a snapshot's JSON, sharing with `previous` (the reading of an earlier snapshot)
 * every part whose text is unchanged. Throws a SyntaxError, as JSON.parse does, when the text is
 * not JSON; any JSON reads to the value JSON.parse gives.
 */
export function read_snapshot(text: string, previous?: SnapshotReading): SnapshotReading {
  try {
    const reader = new Reader(text, previous?.text);
    const root = reader.part(0, SNAPSHOT, previous?.root, 0);
    if (root.length !== text.length) throw new SyntaxError("text after the snapshot");
    return { text, value: root.value, root };
  } catch {
    // Text the compact reader does not take (spaces between tokens, say) or that is not JSON.
    const value = keep_unchanged(previous?.value, JSON.parse(text) as unknown);
    return { text, value, root: { at: 0, length: text.length, value } };
  }
}

const OWN = { writable: true, enumerable: true, configurable: true };
const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COLON = 0x3a;
const COMMA = 0x2c;
const OPEN_BRACE = 0x7b;
const CLOSE_BRACE = 0x7d;
const OPEN_BRACKET = 0x5b;
const CLOSE_BRACKET = 0x5d;

class Reader {
  constructor(
    private readonly text: string,
    private readonly before: string | undefined,
  ) {}

  /**
   * The part at `start`, read as `shape`; `old` is the previous text's counterpart, which began at
   * `old_start` there.
   */
  part(start: number, shape: Shape, old: Part | undefined, old_start: number): Part {
    // A fresh part around the old value: the previous reading stays as it was, so a text that
    // fails to read leaves it fit to read the next one against.
    if (old !== undefined && this.same(start, old_start, old.length)) return { ...old, at: start };
    if (shape.fields !== undefined || shape.each !== undefined) {
      if (this.text.charCodeAt(start) === OPEN_BRACE) return this.object(start, shape, old, old_start);
    } else if (shape.items !== undefined && this.text.charCodeAt(start) === OPEN_BRACKET) {
      return this.array(start, shape.items, old, old_start);
    }
    const end = this.skip(start);
    const value = keep_unchanged(old?.value, JSON.parse(this.text.slice(start, end)) as unknown);
    return { at: start, length: end - start, value };
  }

  // Whether the text at `start` repeats the previous text's `length` characters at `old_start`,
  // as a whole value: what follows it must end it.
  private same(start: number, old_start: number, length: number): boolean {
    if (this.before === undefined || start + length > this.text.length) return false;
    const next = this.text.charCodeAt(start + length);
    if (!(Number.isNaN(next) || next === COMMA || next === CLOSE_BRACE || next === CLOSE_BRACKET))
      return false;
    return this.text.startsWith(this.before.substring(old_start, old_start + length), start);
  }

  private object(start: number, shape: Shape, old: Part | undefined, old_start: number): Part {
    const value: Record<string, unknown> = {};
    const fields = new Map<string, Part>();
    let at = start + 1;
    if (this.text.charCodeAt(at) === CLOSE_BRACE) return { at: start, length: 2, value, fields };
    for (;;) {
      const key_end = this.string_end(at);
      const key = JSON.parse(this.text.slice(at, key_end)) as string;
      this.expect(key_end, COLON);
      const counterpart = old?.fields?.get(key);
      const inner = shape.fields?.get(key) ?? shape.each ?? LEAF;
      const field = this.part(key_end + 1, inner, counterpart, old_start + (counterpart?.at ?? 0));
      field.at -= start;
      fields.set(key, field);
      // Assigned, this key would set the object's prototype; JSON.parse makes it an own key.
      if (key === "__proto__") Object.defineProperty(value, key, { ...OWN, value: field.value });
      else value[key] = field.value;
      at = start + field.at + field.length;
      const next = this.text.charCodeAt(at);
      if (next === CLOSE_BRACE) return { at: start, length: at + 1 - start, value, fields };
      if (next !== COMMA) throw new SyntaxError("expected , or }");
      at += 1;
    }
  }

  private array(start: number, shape: Shape, old: Part | undefined, old_start: number): Part {
    const value: unknown[] = [];
    const items: Part[] = [];
    let at = start + 1;
    if (this.text.charCodeAt(at) === CLOSE_BRACKET) return { at: start, length: 2, value, items };
    const olds = old?.items ?? [];
    // Items move as a run (lines leave at the start and join at the end, and one may change in
    // place): each is looked for among the old ones after the last one matched.
    let next_old = 0;
    for (;;) {
      let item: Part | undefined;
      for (let i = next_old; i < olds.length; i += 1) {
        const candidate = olds[i]!;
        if (this.same(at, old_start + candidate.at, candidate.length)) {
          next_old = i + 1;
          item = { ...candidate, at };
          break;
        }
      }
      item ??= this.part(at, shape, undefined, 0);
      item.at -= start;
      items.push(item);
      value.push(item.value);
      at = start + item.at + item.length;
      const next = this.text.charCodeAt(at);
      if (next === CLOSE_BRACKET) return { at: start, length: at + 1 - start, value, items };
      if (next !== COMMA) throw new SyntaxError("expected , or ]");
      at += 1;
    }
  }

  private expect(at: number, code: number): void {
    if (this.text.charCodeAt(at) !== code) throw new SyntaxError(`expected ${String.fromCharCode(code)}`);
  }

  // The end of the string whose opening quote is at `at`: just past its closing quote.
  private string_end(at: number): number {
    this.expect(at, QUOTE);
    let quote = at;
    for (;;) {
      quote = this.text.indexOf('"', quote + 1);
      if (quote < 0) throw new SyntaxError("unterminated string");
      let escapes = 0;
      while (this.text.charCodeAt(quote - 1 - escapes) === BACKSLASH) escapes += 1;
      if (escapes % 2 === 0) return quote + 1;
    }
  }

  // The end of the value at `at`, found by its brackets and strings; its parse checks the rest.
  private skip(at: number): number {
    const first = this.text.charCodeAt(at);
    if (first === QUOTE) return this.string_end(at);
    if (first !== OPEN_BRACE && first !== OPEN_BRACKET) {
      let end = at;
      for (;;) {
        const code = this.text.charCodeAt(end);
        if (Number.isNaN(code) || code === COMMA || code === CLOSE_BRACE || code === CLOSE_BRACKET)
          return end;
        end += 1;
      }
    }
    let depth = 0;
    let end = at;
    for (;;) {
      const code = this.text.charCodeAt(end);
      if (Number.isNaN(code)) throw new SyntaxError("unterminated value");
      if (code === QUOTE) {
        end = this.string_end(end);
        continue;
      }
      if (code === OPEN_BRACE || code === OPEN_BRACKET) depth += 1;
      else if (code === CLOSE_BRACE || code === CLOSE_BRACKET) {
        depth -= 1;
        if (depth === 0) return end + 1;
      }
      end += 1;
    }
  }
}
