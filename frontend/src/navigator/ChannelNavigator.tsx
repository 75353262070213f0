import { memo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { flushSync } from "react-dom";
import type { DirectoryEntry, Snapshot, View } from "../bridge/types";
import { game_catalogue, LOBBY } from "../channels/catalogue";
import { channel_display_name, game_of_channel, is_official_channel } from "../channels/names";
import { trim_white_space } from "../channels/text";
import { PixelIcon } from "../icons/PixelIcon";
import { fold_nick } from "../shared/fold_nick";
import { member_count } from "../shared/member_count";
import { useAfterTyping } from "../shared/typing_pause";

export interface ChannelNavigatorProps {
  snapshot: Snapshot | null;
  /** The views in view order. */
  views: View[];
  active: string;
  onSelect: (id: string) => void;
  onJoin: (name: string) => void;
  onCreate: (game_id: string) => void;
  onFeedback: () => void;
  onRefresh: () => void;
  onClose: () => void;
  /** The keys leave the search for where the user types: the active window's input line. */
  onLeave: () => void;
}

/**
 * The directory by folded name in directory order; each joined channel view replaces its entry in
 * place or, when the directory lacks it, follows in view order.
 */
export function known_channels(snapshot: Snapshot | null, views: View[]): Map<string, DirectoryEntry> {
  const known = new Map<string, DirectoryEntry>();
  if (!snapshot) return known;
  for (const entry of snapshot.directory) known.set(fold_nick(entry.name, snapshot.mapping), entry);
  for (const view of views) {
    if (view.kind !== "channel" || !view.joined) continue;
    known.set(fold_nick(view.name, snapshot.mapping), {
      name: view.name,
      members: view.members.length,
      topic: view.topic,
    });
  }
  return known;
}

const ENABLED_BUTTONS = "button:not([disabled])";

function ChannelNavigatorView(props: ChannelNavigatorProps) {
  const { snapshot, views, active } = props;
  const [search, set_search] = useState("");
  const [expanded, set_expanded] = useState<Record<string, boolean>>({ wow: true, other: true });
  const list = useRef<HTMLDivElement>(null);
  const mapping = snapshot?.mapping ?? "ascii";
  const ready = snapshot?.status === "ready";
  const fold = (text: string) => fold_nick(text, mapping);
  // The tree follows the search once the typing pauses, so that a key in the search paints the
  // search alone.
  const [shown_search, show_search] = useAfterTyping(search);
  const q = fold(trim_white_space(shown_search));
  const matches = (text: string) => fold(text).includes(q);

  const known = known_channels(snapshot, views);
  const joined_views = new Map<string, View>();
  for (const view of views) {
    if (view.kind === "channel" && view.joined) joined_views.set(fold(view.name), view);
  }

  const channel_button = (name: string) => {
    const folded = fold(name);
    const view = joined_views.get(folded);
    const entry = known.get(folded);
    const official = is_official_channel(name, mapping);
    const count = ready ? (view ? view.members.length : entry?.members) : undefined;
    const selected = view !== undefined && view.id === active;
    let title = name;
    if (official) title += " — official channel";
    if (!view && !entry) title += " — not listed on this server; refresh when available";
    const classes = ["navigator-channel"];
    if (selected) classes.push("selected");
    if (official) classes.push("is-official");
    return (
      <button
        key={folded}
        type="button"
        className={classes.join(" ")}
        disabled={!ready || (!view && !entry)}
        aria-current={selected ? "true" : undefined}
        title={title}
        onClick={() => (view ? props.onSelect(view.id) : props.onJoin(name))}
      >
        <PixelIcon name="channel" />
        <span dir="auto">{channel_display_name(name)}</span>
        <small aria-label={count === undefined ? "Count unavailable" : member_count(count)}>
          {count === undefined ? "—" : count}
        </small>
      </button>
    );
  };

  const toggle = (id: string) => set_expanded((previous) => ({ ...previous, [id]: !previous[id] }));

  const group_button = (id: string, controls: string, open: boolean, content: ReactNode) => (
    <button
      type="button"
      className="navigator-group"
      aria-expanded={open}
      aria-controls={controls}
      onClick={() => toggle(id)}
    >
      <span aria-hidden="true">{open ? "▾" : "▸"}</span>
      {content}
    </button>
  );

  const create_button = (game_id: string, label?: string) => (
    <button
      type="button"
      className="game-create"
      aria-label={label}
      disabled={!ready}
      onClick={() => props.onCreate(game_id)}
    >
      <PixelIcon name="join" /> Create Channel
    </button>
  );

  const games = game_catalogue.flatMap((game) => {
    const game_matches = matches(game.name) || matches(game.id);
    const channels = [...known.values()].filter(
      (entry) => game_of_channel(entry.name) === game && fold(entry.name) !== game.channel,
    );
    const shown = channels.filter(
      (entry) => game_matches || matches(entry.name) || matches(channel_display_name(entry.name)),
    );
    const official_matches = matches(game.channel);
    if (q !== "" && !game_matches && !official_matches && shown.length === 0) return [];
    const open = q !== "" || expanded[game.id] === true;
    const children_id = `game-${game.id}`;
    return [
      <section key={game.id} className="navigator-game">
        {group_button(
          game.id,
          children_id,
          open,
          <>
            <span className={`game-mark game-${game.id}`} aria-hidden="true">
              {game.mark}
            </span>
            {game.name}
          </>,
        )}
        {open && (
          <div id={children_id} className="game-children">
            {(game_matches || official_matches) && channel_button(game.channel)}
            {shown.map((entry) => channel_button(entry.name))}
            {create_button(game.id, `Create Channel in ${game.name}`)}
          </div>
        )}
      </section>,
    ];
  });

  const others = [...known.values()].filter(
    (entry) =>
      fold(entry.name) !== LOBBY &&
      game_of_channel(entry.name) === undefined &&
      (matches(entry.name) || matches(channel_display_name(entry.name))),
  );
  const others_open = q !== "" || expanded.other === true;

  const move_focus = (event: KeyboardEvent<HTMLDivElement>) => {
    const buttons = [...(list.current?.querySelectorAll<HTMLButtonElement>(ENABLED_BUTTONS) ?? [])];
    const index = buttons.indexOf(event.target as HTMLButtonElement);
    if (index < 0) return;
    const last = buttons.length - 1;
    const next: Record<string, number> = {
      ArrowDown: index === last ? 0 : index + 1,
      ArrowUp: index === 0 ? last : index - 1,
      Home: 0,
      End: last,
    };
    const target = next[event.key];
    if (target === undefined) return;
    event.preventDefault();
    buttons[target]?.focus();
  };

  const listing = snapshot?.listing === true;
  return (
    <aside className="channel-navigator" aria-label="Channel navigator">
      <div className="navigator-title">
        <PixelIcon name="channel" />
        <span>Channels</span>
        <button
          type="button"
          className="navigator-refresh"
          aria-label="Refresh channels"
          title="Refresh channels"
          disabled={!ready || listing}
          onClick={props.onRefresh}
        >
          ↻
        </button>
        <button type="button" aria-label="Hide channel navigator" onClick={props.onClose}>
          ×
        </button>
      </div>
      <div className="navigator-search">
        <PixelIcon name="list" />
        <input
          aria-label="Search games or channels"
          placeholder="Search games or channels…"
          value={search}
          onChange={(event) => set_search(event.target.value)}
          onBlur={show_search}
          onKeyDown={(event) => {
            if (event.key === "Escape") {
              event.preventDefault();
              if (search === "") {
                props.onLeave();
                return;
              }
              flushSync(() => set_search(""));
              flushSync(show_search);
              return;
            }
            if (event.key !== "ArrowDown") return;
            // Into the tree that the whole search shows.
            flushSync(show_search);
            const first = list.current?.querySelector<HTMLButtonElement>(ENABLED_BUTTONS);
            if (!first) return;
            event.preventDefault();
            first.focus();
          }}
        />
      </div>
      <div className="navigator-scroll" ref={list} onKeyDown={move_focus}>
        {(matches("Global lobby") || matches(LOBBY)) && (
          <section>
            <h2 className="navigator-section">◎ Global</h2>
            {channel_button(LOBBY)}
          </section>
        )}
        <h2 className="navigator-section">▣ Games</h2>
        {games}
        <section>
          {group_button("other", "other-game-channels", others_open, "◈ Other Games")}
          {others_open && (
            <div id="other-game-channels" className="game-children">
              {others.map((entry) => channel_button(entry.name))}
              {create_button("")}
            </div>
          )}
        </section>
        {snapshot?.directory_complete !== true && !(ready && snapshot?.directory_error) && (
          <p className="navigator-note">
            {ready ? "Loading channels…" : "Connect to load channel availability."}
          </p>
        )}
        {snapshot?.directory_error && (
          <p className="navigator-note" role="status">
            Could not refresh. Use Refresh to try again.
          </p>
        )}
      </div>
      <button type="button" className="navigator-feedback" onClick={props.onFeedback}>
        Feedback & Suggestions
      </button>
    </aside>
  );
}

// The joined channel views as the navigator shows them: name, id, member count and topic.
function same_channels(before: View[], after: View[]): boolean {
  if (before === after) return true;
  const shown = (views: View[]) => views.filter((view) => view.kind === "channel" && view.joined);
  const [was, now] = [shown(before), shown(after)];
  return (
    was.length === now.length &&
    was.every((view, i) => {
      const other = now[i]!;
      return (
        view === other ||
        (view.id === other.id &&
          view.name === other.name &&
          view.topic === other.topic &&
          view.members.length === other.members.length)
      );
    })
  );
}

function same_snapshot(before: Snapshot | null, after: Snapshot | null): boolean {
  if (before === after) return true;
  if (before === null || after === null) return false;
  return (
    before.mapping === after.mapping &&
    before.status === after.status &&
    before.directory === after.directory &&
    before.listing === after.listing &&
    before.directory_complete === after.directory_complete &&
    before.directory_error === after.directory_error
  );
}

/**
 * The navigator of games and channels. Every snapshot is a new object and most bring a new line
 * somewhere: the navigator renders again only when a part of the snapshot that it shows changed.
 */
export const ChannelNavigator = memo(
  ChannelNavigatorView,
  (before, after) =>
    same_snapshot(before.snapshot, after.snapshot) &&
    same_channels(before.views, after.views) &&
    before.active === after.active &&
    before.onSelect === after.onSelect &&
    before.onJoin === after.onJoin &&
    before.onCreate === after.onCreate &&
    before.onFeedback === after.onFeedback &&
    before.onRefresh === after.onRefresh &&
    before.onClose === after.onClose,
);
