// @vitest-environment node
import written from "./contract.ts?raw";
import typed_input from "../../../manifest/typed_input.json";
import { contract_module, manifest, manifest_contract } from "../../scripts/contract_module";

it("keeps the page's side of the contract as the manifest gives it (make regenerate writes it)", async () => {
  expect(await manifest_contract()).toBe(written);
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
