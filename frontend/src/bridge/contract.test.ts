// @vitest-environment node
import { format, resolveConfig } from "prettier";
import manifest_text from "../../../manifest/commands.json?raw";

// The page's side of the command contract is written from manifest/commands.json, as the native
// side's header is by cmake/Contract.cmake. The file is kept in the tree so that the type check
// and the editor see it; this test fails while it differs from what the manifest gives, and
// `npx vitest run src/bridge/contract.test.ts -u` writes it again.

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

async function contract_module(commands: Entry[], shell: Entry[]): Promise<string> {
  const records = new Set<string>();
  const entries = [...commands, ...shell];
  const argument_rows = entries.map(({ name, args }) => {
    const fields = Object.entries(args).map(([arg, type]) => `${key(arg)}: ${page_type(type, records)}`);
    return `${key(name)}: ${fields.length === 0 ? "Record<string, never>" : `{ ${fields.join("; ")} }`};`;
  });
  const result_rows = entries.map(({ name, returns }) => `${key(name)}: ${page_type(returns, records)};`);
  const text = [
    "// Written from manifest/commands.json by contract.test.ts; do not edit.",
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
  ].join("\n");
  const options = await resolveConfig(new URL("./contract.ts", import.meta.url));
  return format(text, { ...options, parser: "typescript" });
}

const manifest = JSON.parse(manifest_text) as { commands: Entry[]; shell: Entry[] };

it("keeps the page's command types as manifest/commands.json gives them", async () => {
  await expect(await contract_module(manifest.commands, manifest.shell)).toMatchFileSnapshot("./contract.ts");
});

it("refuses a value type that names no page type", async () => {
  const broken = [{ name: "connect", args: { nickname: "str ing" }, returns: "null" }];
  await expect(contract_module(broken, [])).rejects.toThrow("no page type for str ing");
});
