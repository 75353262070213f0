// @vitest-environment node
import { format, resolveConfig } from "prettier";
import manifest_text from "../../../manifest/commands.json?raw";
import typed_input from "../../../manifest/typed_input.json";

// The page's side of the command contract is written from manifest/commands.json and
// manifest/typed_input.json, as the native side's header is by cmake/Contract.cmake. The file is
// kept in the tree so that the type check and the editor see it; this test fails while it differs
// from what the manifest gives, and `npx vitest run src/bridge/contract.test.ts -u` writes it again.

interface Entry {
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

interface TypedInput {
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

async function contract_module(commands: Entry[], shell: Entry[], input: TypedInput): Promise<string> {
  const records = new Set<string>();
  const entries = [...commands, ...shell];
  const argument_rows = entries.map(({ name, args }) => {
    const fields = Object.entries(args).map(([arg, type]) => `${key(arg)}: ${page_type(type, records)}`);
    return `${key(name)}: ${fields.length === 0 ? "Record<string, never>" : `{ ${fields.join("; ")} }`};`;
  });
  const result_rows = entries.map(({ name, returns }) => `${key(name)}: ${page_type(returns, records)};`);
  const text = [
    "// Written from manifest/commands.json and manifest/typed_input.json by contract.test.ts; do not edit.",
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
  const options = await resolveConfig(new URL("./contract.ts", import.meta.url));
  return format(text, { ...options, parser: "typescript" });
}

const manifest = JSON.parse(manifest_text) as { commands: Entry[]; shell: Entry[] };

it("keeps the page's side of the contract as the manifest gives it", async () => {
  await expect(await contract_module(manifest.commands, manifest.shell, typed_input)).toMatchFileSnapshot(
    "./contract.ts",
  );
});

it("refuses a Help dialog row for a word without a dialog item", async () => {
  const broken = { ...typed_input, dialog_order: [...typed_input.dialog_order, "clear"] };
  await expect(contract_module(manifest.commands, manifest.shell, broken)).rejects.toThrow(
    "no dialog item for clear",
  );
});

it("refuses a value type that names no page type", async () => {
  const broken = [{ name: "connect", args: { nickname: "str ing" }, returns: "null" }];
  await expect(contract_module(broken, [], typed_input)).rejects.toThrow("no page type for str ing");
});
