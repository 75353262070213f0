// Records that cross the command interface, in the JSON form the native side writes and reads.
import preferences_schema from "../../../manifest/preferences.json";

/** Outcome of the last topic change or topic refusal; exactly one of `topic` and `error` is set. */
export interface TopicResult {
  sequence: number;
  channel: string;
  topic: string | null;
  error: string | null;
}

/** The last refused channel request. */
export interface JoinFailure {
  sequence: number;
  channel: string;
  message: string;
}

/** One entry of the public channel list. */
export interface DirectoryEntry {
  name: string;
  members: number;
  topic: string;
}

export type LineKind = "message" | "notice" | "system" | "error" | "unconfirmed";

/** One transcript entry. Nothing inside a line is ever null. */
export interface Line {
  historical: boolean;
  /** Milliseconds since the Unix epoch. */
  received_at: number;
  id: number;
  sender: string;
  text: string;
  kind: LineKind;
}

export type ViewKind = "status" | "channel" | "query" | "archive";

/** One conversation. Nothing inside a view is ever null. */
export interface View {
  id: string;
  name: string;
  kind: ViewKind;
  joined: boolean;
  topic: string;
  /** Prefix symbols followed by the nickname, in member order. */
  members: string[];
  /** Oldest first. */
  lines: Line[];
}

export type SessionStatus = "offline" | "connecting" | "registering" | "ready" | "reconnecting";

export type CaseMapping = "ascii" | "rfc1459" | "strict-rfc1459";

/** A `Snapshot`'s JSON text as the snapshot channel hands it on, unparsed. */
export type SnapshotText = string;

/** The complete visible session state, pushed over the snapshot channel. */
export interface Snapshot {
  topic_limit: number;
  away_limit: number;
  topic_result: TopicResult | null;
  away: boolean | null;
  /** Folded nickname to away state. */
  away_nicks: Record<string, boolean>;
  recovery_notice: string | null;
  ignored: string[];
  ignored_messages: number;
  flood_messages: number;
  directory_generation: number;
  directory_complete: boolean;
  directory_truncated: boolean;
  directory_error: string | null;
  join_failure: JoinFailure | null;
  mapping: CaseMapping;
  prefixes: string;
  directory: DirectoryEntry[];
  listing: boolean;
  revision: number;
  epoch: number;
  status: SessionStatus;
  nickname: string;
  confirmed_nickname: string | null;
  message_prefix: string | null;
  nickname_error: string | null;
  endpoint: string;
  error: string | null;
  pings: number;
  /** Keyed by view key (not id), in ascending byte order of the keys. */
  views: Record<string, View>;
}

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
