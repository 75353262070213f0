// Writes src/bridge/contract.ts again from the manifest: `make regenerate` runs it.
import { writeFile } from "node:fs/promises";
import { fileURLToPath, URL } from "node:url";
import { runnerImport } from "vite";

const { module } = await runnerImport(fileURLToPath(new URL("./contract_module.ts", import.meta.url)));
await writeFile(module.CONTRACT_FILE, await module.manifest_contract());
