import schema from "../../../manifest/preferences.json";

type Range = readonly [low: number, high: number];

function range_of({ range }: { range: number[] }): Range {
  const [low, high] = range;
  if (low === undefined || high === undefined)
    throw new Error("manifest/preferences.json: a range needs two ends");
  return [low, high];
}

const preference = schema.Preferences.fields;
const layout = schema.Layout.fields;

/** The ranges that the native store accepts for these preferences, from manifest/preferences.json. */
export const PREFERENCE_RANGES = {
  member_width: range_of(preference.member_width),
  navigator_width: range_of(preference.navigator_width),
} as const;

/** The ranges that the native store accepts for a saved `Layout`; anything else refuses the save. */
export const LAYOUT_RANGES = {
  position: range_of(layout.x),
  width: range_of(layout.width),
  height: range_of(layout.height),
  key_bytes: layout.key.most,
} as const;
