// Records that cross the command interface, in the JSON form the native side writes and reads.
import preferences_schema from "../../../manifest/preferences.json";
import snapshot_schema from "../../../manifest/snapshot.json";

/** The snapshot's records as manifest/snapshot.json describes them to both sides. */
type SnapshotSchema = typeof snapshot_schema;
type SnapshotRecordName = keyof SnapshotSchema;

/**
 * A field's value, told by its entry: null besides when it has `or_null`; one of its accepted texts;
 * else by the key that names its kind (a plain kind, a list or map of an inner entry, or a record).
 */
type SnapshotValue<Field> =
  | (Field extends { or_null: unknown } ? null : never)
  | (Field extends { one_of: infer Values }
      ? keyof Values & string
      : Field extends { bool: unknown }
        ? boolean
        : Field extends { u64: unknown } | { u32: unknown }
          ? number
          : Field extends { text: unknown }
            ? string
            : Field extends { list: infer Entry }
              ? SnapshotValue<Entry>[]
              : Field extends { map: infer Entry }
                ? Record<string, SnapshotValue<Entry>>
                : SnapshotRecord<keyof Field & SnapshotRecordName>);

type SnapshotRecord<Name extends SnapshotRecordName> = {
  [Key in keyof SnapshotSchema[Name]["fields"]]: SnapshotValue<SnapshotSchema[Name]["fields"][Key]>;
};

export type TopicResult = SnapshotRecord<"TopicResult">;
export type JoinFailure = SnapshotRecord<"JoinFailure">;
export type DirectoryEntry = SnapshotRecord<"DirectoryEntry">;
export type Line = SnapshotRecord<"Line">;
export type LineKind = Line["kind"];
export type View = SnapshotRecord<"View">;
export type ViewKind = View["kind"];
/** The complete visible session state, pushed over the snapshot channel. */
export type Snapshot = SnapshotRecord<"Snapshot">;
export type SessionStatus = Snapshot["status"];
export type CaseMapping = Snapshot["mapping"];

/** A `Snapshot`'s JSON text as the snapshot channel hands it on, unparsed. */
export type SnapshotText = string;

/** The preferences records as manifest/preferences.json describes them to both sides. */
type PreferencesSchema = typeof preferences_schema;

/** A field's value, told by its entry: one of its accepted texts, else of its default's kind. */
type FieldValue<Field> = Field extends { one_of: infer Values }
  ? keyof Values & string
  : Field extends { default: boolean }
    ? boolean
    : Field extends { default: number }
      ? number
      : Field extends { default: string }
        ? string
        : Field extends { default: null }
          ? string | null
          : Field extends { default: unknown[] }
            ? Layout[]
            : never;

type RecordOf<Fields> = { [Key in keyof Fields]: FieldValue<Fields[Key]> };

/** The saved geometry of one conversation window; its key is the page's layout key. */
export type Layout = RecordOf<PreferencesSchema["Layout"]["fields"]>;
/** The user's appearance settings and saved window layouts. */
export type Preferences = RecordOf<PreferencesSchema["Preferences"]["fields"]>;
export type Theme = Preferences["theme"];
export type Arrangement = Preferences["arrangement"];
export type WindowMode = Layout["mode"];

/** The request of `window_action`. */
export type WindowAction =
  | { action: "minimize" }
  | { action: "maximize" }
  | { action: "restore" }
  | { action: "close" }
  | { action: "resize"; width: number; height: number };

/** What the update component offers when a newer version exists. */
export interface UpdateOffer {
  /** The update component's handle of this offer, used for download and install. */
  handle: number;
  version: string;
  currentVersion: string;
  date: string | null;
  /** The release notes. */
  body: string | null;
  /** The update manifest's entry as it came. */
  rawJson: unknown;
}

/** Progress of an update download, in the order the component reports it. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };
