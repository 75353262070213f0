import preferences_schema from "../../../manifest/preferences.json";
import type { Preferences } from "../bridge/types";

const { order, fields } = preferences_schema.Preferences;
const defaults = JSON.stringify(
  Object.fromEntries(order.map((key) => [key, fields[key as keyof typeof fields].default])),
);

/** The defaults that the native side has too, from manifest/preferences.json; a fresh copy each time. */
export function default_preferences(): Preferences {
  return JSON.parse(defaults) as Preferences;
}
