import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Snapshot } from "../bridge/types";
import { channel_display_name, is_official_channel } from "../channels/names";
import { useAfterTyping } from "../shared/typing_pause";
import { RetroDialog } from "../shared/RetroDialog";
import { useLatest } from "../shared/use_latest";
import { fold_nick } from "../shared/fold_nick";
import {
  idle_refresh,
  observe_refresh,
  refuse_refresh,
  start_refresh,
  type DirectoryFacts,
  type DirectoryRequest,
} from "./directory_refresh";
import { filter_directory, type DirectorySort } from "./filter_directory";

export interface ChannelBrowserProps {
  snapshot: Snapshot | null;
  joining: string | null;
  error: string;
  onJoin: (name: string) => void;
  onCreate: () => void;
  /** Asks the session for a fresh list; false when the request was not made or was refused. */
  onRefresh: () => boolean | Promise<boolean>;
  onClose: () => void;
}

function row_id(index: number): string {
  return `directory-row-${index}`;
}

/** The "Browse channels" dialog: the whole directory as a sortable, filterable table. */
export function ChannelBrowser({ snapshot, joining, error, ...actions }: ChannelBrowserProps) {
  const [filter, set_filter] = useState("");
  const [sort, set_sort] = useState<DirectorySort>({ field: "name", descending: false });
  const [selected, set_selected] = useState("");
  const mapping = snapshot?.mapping ?? "ascii";
  const ready = snapshot?.status === "ready";
  const listing = snapshot?.listing === true;
  const facts: DirectoryFacts = {
    ready,
    epoch: snapshot?.epoch,
    listing,
    generation: snapshot?.directory_generation ?? 0,
    failed: typeof snapshot?.directory_error === "string",
  };
  const [stored, set_refresh] = useState(() => observe_refresh(idle_refresh, facts));
  // Adjusted during the render, so a snapshot that answers or allows a request shows at once.
  const refresh = observe_refresh(stored, facts);
  if (refresh !== stored) set_refresh(refresh);
  const loading = listing || refresh.pending !== null;
  const complete = snapshot?.directory_complete === true;
  const entries = snapshot?.directory ?? [];
  // The list follows the filter once the typing pauses, so that a key in the filter paints the
  // filter alone.
  const [shown_filter, show_filter] = useAfterTyping(filter);
  const rows = filter_directory(entries, shown_filter, sort, mapping);
  const selected_index = Math.max(
    0,
    rows.findIndex((row) => fold_nick(row.name, mapping) === selected),
  );
  const selected_row = rows[selected_index];
  const can_join = ready && joining === null && !loading && complete;

  // Each request is sent when the render that started it commits, and once: development mode runs
  // an effect twice.
  const on_refresh = useLatest(actions.onRefresh);
  const sent = useRef<DirectoryRequest | null>(null);
  const request = refresh.pending;
  useEffect(() => {
    if (request === null || sent.current === request) return;
    sent.current = request;
    const ask = async () => {
      if (!(await on_refresh.current())) set_refresh((state) => refuse_refresh(state, request));
    };
    void ask();
  }, [request, on_refresh]);

  const select = (index: number) => {
    const row = rows[index];
    if (!row) return;
    set_selected(fold_nick(row.name, mapping));
    document.getElementById(row_id(index))?.focus();
  };

  const join = (name: string) => {
    if (can_join) actions.onJoin(name);
  };

  const row_keys = (event: KeyboardEvent<HTMLTableRowElement>, index: number, name: string) => {
    const last = rows.length - 1;
    const moves: Record<string, number> = {
      ArrowDown: Math.min(last, index + 1),
      ArrowUp: Math.max(0, index - 1),
      Home: 0,
      End: last,
    };
    const target = moves[event.key];
    if (target !== undefined) {
      event.preventDefault();
      select(target);
    } else if (event.key === "Enter") {
      event.preventDefault();
      join(name);
    }
  };

  const sort_by = (field: DirectorySort["field"]) =>
    set_sort((previous) =>
      previous.field === field
        ? { field, descending: !previous.descending }
        : { field, descending: field === "members" },
    );

  const header = (field: DirectorySort["field"], caption: string, label: string) => {
    const sorted = sort.field === field;
    const direction = sort.descending ? "descending" : "ascending";
    return (
      <th scope="col" aria-sort={sorted ? direction : "none"}>
        <button type="button" aria-label={label} onClick={() => sort_by(field)}>
          {caption}
          {sorted ? (sort.descending ? " ▼" : " ▲") : ""}
        </button>
      </th>
    );
  };

  let status: string;
  if (!ready) status = "Offline — connect to load current public channels.";
  else if (loading) status = "Receiving the server channel list…";
  else if (complete) {
    status = `${rows.length} of ${entries.length} channels shown. Counts are from the last refresh.`;
  } else status = "Refresh to request the public channel list.";

  let empty: string;
  if (loading) empty = "Loading channels…";
  else if (!ready) empty = "Connect to browse channels.";
  else if (shown_filter !== "") empty = "No channel names match your search.";
  else if (complete) empty = "The server returned no public channels.";
  else empty = "No current channel list.";

  return (
    <RetroDialog title="Browse channels" onClose={actions.onClose} wide>
      <div className="channel-browser">
        {snapshot?.recovery_notice && (
          <p className="directory-recovery" role="status">
            Last interruption: {snapshot.recovery_notice}
          </p>
        )}
        <div className="directory-tools">
          <label htmlFor="channel-filter">Find channel</label>
          <input
            id="channel-filter"
            type="search"
            data-dialog-focus
            maxLength={100}
            aria-controls="public-channel-table"
            value={filter}
            onChange={(event) => set_filter(event.target.value)}
            onBlur={show_filter}
          />
          <button
            type="button"
            disabled={!ready || loading || joining !== null}
            onClick={() => set_refresh((state) => start_refresh(state, facts))}
          >
            Refresh
          </button>
        </div>
        <p className="dialog-note directory-status" role="status">
          {status}
        </p>
        <div className="directory-list">
          <table id="public-channel-table" aria-label="Public channels">
            <thead>
              <tr>
                {header("name", "Channel", "Sort by channel name")}
                {header("members", "Users", "Sort by user count")}
                <th scope="col">Topic</th>
              </tr>
            </thead>
            <tbody>
              {rows.length === 0 ? (
                <tr>
                  <td className="directory-empty" colSpan={3}>
                    {empty}
                  </td>
                </tr>
              ) : (
                rows.map((row, index) => {
                  const is_selected = index === selected_index;
                  return (
                    <tr
                      key={row.name}
                      id={row_id(index)}
                      tabIndex={is_selected ? 0 : -1}
                      aria-selected={is_selected}
                      onClick={() => select(index)}
                      onDoubleClick={() => join(row.name)}
                      onKeyDown={(event) => row_keys(event, index, row.name)}
                    >
                      <td className="directory-name" title={row.name}>
                        <bdi>{channel_display_name(row.name)}</bdi>
                        {is_official_channel(row.name, mapping) && (
                          <>
                            {" "}
                            <small className="official-channel">Official</small>
                          </>
                        )}
                      </td>
                      <td className="directory-count">{ready ? row.members : "—"}</td>
                      <td title={row.topic} dir={row.topic === "" ? undefined : "auto"}>
                        {row.topic === "" ? "—" : row.topic}
                      </td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>
        {snapshot?.directory_truncated && (
          <p className="directory-warning" role="status">
            Directory limit reached: at most 1,000 channels are shown. Some server results are omitted.
          </p>
        )}
        {snapshot?.directory_error && (
          <p className="dialog-error" role="alert">
            Channel list: {snapshot.directory_error}
          </p>
        )}
        <p className="dialog-note">
          Double-click a channel or select it and choose Join. #lobby is the global channel on the new
          network; game channels appear in the navigator.
        </p>
        {joining !== null && (
          <p className="dialog-note" role="status">
            Joining <bdi>{joining}</bdi> — waiting for server confirmation…
          </p>
        )}
        {error !== "" && (
          <p className="dialog-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions directory-actions">
          <span
            className="directory-selection"
            title={selected_row?.name}
            dir={selected_row ? "auto" : undefined}
          >
            {selected_row ? selected_row.name : "No channel selected"}
          </span>
          <button type="button" disabled={!ready || joining !== null} onClick={actions.onCreate}>
            Create Channel…
          </button>
          <button
            type="button"
            className="default-button"
            disabled={!selected_row || !can_join}
            onClick={() => selected_row && actions.onJoin(selected_row.name)}
          >
            Join
          </button>
          <button type="button" onClick={actions.onClose}>
            Close
          </button>
        </div>
      </div>
    </RetroDialog>
  );
}
