import { format, resolveConfig } from "prettier";
import manifest_text from "../../manifest/commands.json?raw";
import typed_input from "../../manifest/typed_input.json";

// The page's side of the command contract, written from manifest/commands.json and
// manifest/typed_input.json as the native side's header is by cmake/Contract.cmake. The file stays in
// the tree so that the type check and the editor see it: `make regenerate` writes it again
// (scripts/write_contract.mjs), and a test fails while it differs from what the manifest gives.

/** Where the page's side of the contract lives. */
export const CONTRACT_FILE = new URL("../src/bridge/contract.ts", import.meta.url);

export interface Entry {
  name: string;
  args: Record<string, string>;
  returns: string;
}

/** The manifest's value types in TypeScript; a name stands for the page's record of that name. */
function page_type(written: string, records: Set<string>): string {
  return written
    .split("|")
    .map((part) => {
      const type = part.trim();
      if (type === "string" || type === "null") return type;
      if (type === "u64") return "number";
      const channel = /^Channel<(\w+)>$/.exec(type);
      const record = channel?.[1] ?? type;
      if (!/^[A-Z]\w*$/.test(record)) throw new Error(`manifest/commands.json: no page type for ${type}`);
      records.add(record);
      return channel ? `ShellChannel<${record}>` : record;
    })
    .join(" | ");
}

const key = (name: string) => (/^\w+$/.test(name) ? name : JSON.stringify(name));

interface TypedWord {
  word: string;
  dialog?: string[];
}

export interface TypedInput {
  wire_budget: number;
  too_long: string;
  words: TypedWord[];
  dialog_order: string[];
}

/** The Help dialog's rows: each word named in `dialog_order` gives its term and description. */
function dialog_rows(input: TypedInput): string[] {
  return input.dialog_order.map((name) => {
    const dialog = input.words.find(({ word }) => word === name)?.dialog;
    if (dialog?.length !== 2) throw new Error(`manifest/typed_input.json: no dialog item for ${name}`);
    return `[${dialog.map((text) => JSON.stringify(text)).join(", ")}],`;
  });
}

/** The text of src/bridge/contract.ts for these entries and this typed input. */
export async function contract_module(commands: Entry[], shell: Entry[], input: TypedInput): Promise<string> {
  const records = new Set<string>();
  const entries = [...commands, ...shell];
  const argument_rows = entries.map(({ name, args }) => {
    const fields = Object.entries(args).map(([arg, type]) => `${key(arg)}: ${page_type(type, records)}`);
    return `${key(name)}: ${fields.length === 0 ? "Record<string, never>" : `{ ${fields.join("; ")} }`};`;
  });
  const result_rows = entries.map(({ name, returns }) => `${key(name)}: ${page_type(returns, records)};`);
  const text = [
    "// Written from manifest/commands.json and manifest/typed_input.json by `make regenerate`; do not edit.",
    'import type { ShellChannel } from "./shell";',
    `import type { ${[...records].sort().join(", ")} } from "./types";`,
    "",
    "/** The arguments of every granted call, by name. */",
    `export interface CommandArguments {\n${argument_rows.join("\n")}\n}`,
    "",
    "/** What each granted call resolves with. */",
    `export interface CommandResults {\n${result_rows.join("\n")}\n}`,
    "",
    "/** The native commands, which the application's handler answers (the shell's own operations excluded). */",
    `export type NativeCommand = ${commands.map(({ name }) => JSON.stringify(name)).join(" | ")};`,
    "",
    "/** The most bytes of an IRC line before its CR LF, as the session's encoder counts them. */",
    `export const WIRE_BUDGET = ${input.wire_budget};`,
    "",
    "/** The refusal of a line over the budget, with {} for its byte count: the session's text. */",
    `export const TOO_LONG = ${JSON.stringify(input.too_long)};`,
    "",
    "/** The command words that the page and the session both recognise in typed input. */",
    `export const WORDS = { ${input.words.map(({ word }) => `${key(word)}: ${JSON.stringify(word)}`).join(", ")} } as const;`,
    "",
    "/** The Help dialog's commands: each term with its description. */",
    `export const HELP_COMMANDS: readonly (readonly [string, string])[] = [\n${dialog_rows(input).join("\n")}\n];`,
    "",
  ].join("\n");
  const options = await resolveConfig(CONTRACT_FILE);
  return format(text, { ...options, parser: "typescript" });
}

/** manifest/commands.json as the generator reads it. */
export const manifest = JSON.parse(manifest_text) as { commands: Entry[]; shell: Entry[] };

/** The contract as the manifest in the tree gives it. */
export function manifest_contract(): Promise<string> {
  return contract_module(manifest.commands, manifest.shell, typed_input);
}
